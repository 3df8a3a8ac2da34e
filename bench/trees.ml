(* Allocation: build a binary tree of depth 16 and count its nodes, forty
   times. A leaf is a node with two empty children. *)
type tree = Empty | Node of tree * tree

let rec make d = if d = 0 then Node (Empty, Empty) else Node (make (d - 1), make (d - 1))

let rec check = function
  | Node (Empty, _) -> 1
  | Node (l, r) -> 1 + check l + check r
  | Empty -> 0

let rec loop i acc = if i = 0 then acc else loop (i - 1) (acc + check (make 16))

let () = Printf.printf "%x\n" (loop 40 0)

(* Higher-order functions over lists: map, filter and fold with partially
   applied functions over the integers 1 to 100,000, forty times. *)
let rec range n acc = if n = 0 then acc else range (n - 1) (n :: acc)

let rec map f = function [] -> [] | h :: t -> let x = f h in x :: map f t

let rec filter p = function [] -> [] | h :: t -> if p h then h :: filter p t else filter p t

let rec fold f acc = function [] -> acc | h :: t -> fold f (f acc h) t

let scale k x = x * k
let not_multiple d x = x mod d <> 0
let add_mod a x = (a + x) mod 1000003

let rec loop i l acc =
  if i = 0 then acc
  else
    let s = fold add_mod 0 (filter (not_multiple 3) (map (scale i) l)) in
    loop (i - 1) l ((acc + s) mod 1000003)

let () = Printf.printf "%x\n" (loop 40 (range 100000 []) 0)

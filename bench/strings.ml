(* Strings: the integers 0 to 999999 as decimal texts, joined into one. *)
let rec texts n acc = if n < 0 then acc else texts (n - 1) (string_of_int n :: acc)

let () = Printf.printf "%x\n" (String.length (String.concat "" (texts 999999 [])))

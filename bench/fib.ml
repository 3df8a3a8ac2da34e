(* Recursion: naive Fibonacci of 32. *)
let rec fib n = if n < 2 then n else fib (n - 1) + fib (n - 2)

let () = Printf.printf "%x\n" (fib 32)

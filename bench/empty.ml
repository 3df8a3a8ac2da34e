(* Start-up: a program that does nothing, timed from process start to exit. *)
let () = ()

(* Arrays and integer loops: the pancake flips of every permutation of
   0 .. 9; prints the checksum and the largest number of flips. *)
let n = 10

let () =
  let perm = Array.make n 0 and perm1 = Array.init n (fun i -> i) and count = Array.make n 0 in
  let maxflips = ref 0 and checksum = ref 0 and permcount = ref 0 and r = ref n and go = ref true in
  while !go do
    while !r <> 1 do count.(!r - 1) <- !r; decr r done;
    Array.blit perm1 0 perm 0 n;
    let flips = ref 0 and k = ref perm.(0) in
    while !k <> 0 do
      let i = ref 0 and j = ref !k in
      while !i < !j do
        let t = perm.(!i) in perm.(!i) <- perm.(!j); perm.(!j) <- t; incr i; decr j
      done;
      incr flips;
      k := perm.(0)
    done;
    if !flips > !maxflips then maxflips := !flips;
    checksum := if !permcount land 1 = 0 then !checksum + !flips else !checksum - !flips;
    (* The next permutation: rotate the first r + 1 elements until a count
       is left. *)
    let more = ref true in
    while !more do
      if !r = n then (more := false; go := false)
      else begin
        let p0 = perm1.(0) in
        for i = 0 to !r - 1 do perm1.(i) <- perm1.(i + 1) done;
        perm1.(!r) <- p0;
        count.(!r) <- count.(!r) - 1;
        if count.(!r) > 0 then more := false else incr r
      end
    done;
    incr permcount
  done;
  Printf.printf "%x\n%x\n" !checksum !maxflips

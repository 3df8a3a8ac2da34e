(* Floating point in tuples: the five planets of the solar system moved
   60,000 steps of 0.01 years; prints the total energy at the end rounded
   to two digits (Vesk floats are single precision with the last bit
   cleared, the others double: over so many steps they share no more). *)
type body = { mutable x : float; mutable y : float; mutable z : float;
              mutable vx : float; mutable vy : float; mutable vz : float; m : float }

let steps = 60000
let solar_mass = 39.47841760435743
let days_per_year = 365.24

let body x y z vx vy vz m =
  { x; y; z; vx = vx *. days_per_year; vy = vy *. days_per_year;
    vz = vz *. days_per_year; m = m *. solar_mass }

let planets = [|
  body 0.0 0.0 0.0 0.0 0.0 0.0 1.0;
  body 4.84143144246472090 (-1.16032004402742839) (-0.103622044471123109)
    0.00166007664274403694 0.00769901118419740425 (-0.0000690460016972063023)
    0.000954791938424326609;
  body 8.34336671824457987 4.12479856412430479 (-0.403523417114321381)
    (-0.00276742510726862411) 0.00499852801234917238 0.0000230417297573763929
    0.000285885980666130812;
  body 12.8943695621391310 (-15.1111514016986312) (-0.223307578892655734)
    0.00296460137564761618 0.00237847173959480950 (-0.0000296589568540237556)
    0.0000436624404335156298;
  body 15.3796971148509165 (-25.9193146099879641) 0.179258772950371181
    0.00268067772490389322 0.00162824170038242295 (-0.0000951592254519715870)
    0.0000515138902046611451 |]

(* The sun moves against the planets' momentum. *)
let offset t =
  let px = ref 0.0 and py = ref 0.0 and pz = ref 0.0 in
  for i = 0 to 4 do
    let b = t.(i) in
    px := !px +. b.vx *. b.m; py := !py +. b.vy *. b.m; pz := !pz +. b.vz *. b.m
  done;
  let s = t.(0) in
  s.vx <- -. !px /. solar_mass; s.vy <- -. !py /. solar_mass; s.vz <- -. !pz /. solar_mass

let advance t dt =
  for i = 0 to 4 do
    let bi = t.(i) in
    for j = i + 1 to 4 do
      let bj = t.(j) in
      let dx = bi.x -. bj.x and dy = bi.y -. bj.y and dz = bi.z -. bj.z in
      let d2 = dx *. dx +. dy *. dy +. dz *. dz in
      let mag = dt /. (d2 *. sqrt d2) in
      let mj = bj.m *. mag and mi = bi.m *. mag in
      bi.vx <- bi.vx -. dx *. mj; bi.vy <- bi.vy -. dy *. mj; bi.vz <- bi.vz -. dz *. mj;
      bj.vx <- bj.vx +. dx *. mi; bj.vy <- bj.vy +. dy *. mi; bj.vz <- bj.vz +. dz *. mi
    done
  done;
  for i = 0 to 4 do
    let b = t.(i) in
    b.x <- b.x +. dt *. b.vx; b.y <- b.y +. dt *. b.vy; b.z <- b.z +. dt *. b.vz
  done

let energy t =
  let e = ref 0.0 in
  for i = 0 to 4 do
    let bi = t.(i) in
    e := !e +. 0.5 *. bi.m *. (bi.vx *. bi.vx +. bi.vy *. bi.vy +. bi.vz *. bi.vz);
    for j = i + 1 to 4 do
      let bj = t.(j) in
      let dx = bi.x -. bj.x and dy = bi.y -. bj.y and dz = bi.z -. bj.z in
      e := !e -. bi.m *. bj.m /. sqrt (dx *. dx +. dy *. dy +. dz *. dz)
    done
  done;
  !e

let () =
  offset planets;
  for _ = 1 to steps do advance planets 0.01 done;
  Printf.printf "%x\n" (truncate (0.5 -. 100.0 *. energy planets))

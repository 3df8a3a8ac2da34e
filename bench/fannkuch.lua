-- Arrays and integer loops: the pancake flips of every permutation of
-- 0 .. 9; prints the checksum and the largest number of flips.
local n = 10
local perm, perm1, count = {}, {}, {}
for i = 0, n - 1 do perm[i] = 0; perm1[i] = i; count[i] = 0 end
local maxflips, checksum, permcount, r, go = 0, 0, 0, n, true
while go do
  while r ~= 1 do count[r - 1] = r; r = r - 1 end
  for i = 0, n - 1 do perm[i] = perm1[i] end
  local flips, k = 0, perm[0]
  while k ~= 0 do
    local i, j = 0, k
    while i < j do
      perm[i], perm[j] = perm[j], perm[i]; i = i + 1; j = j - 1
    end
    flips = flips + 1
    k = perm[0]
  end
  if flips > maxflips then maxflips = flips end
  if permcount % 2 == 0 then checksum = checksum + flips else checksum = checksum - flips end
  -- The next permutation: rotate the first r + 1 elements until a count is
  -- left.
  local more = true
  while more do
    if r == n then
      more = false; go = false
    else
      local p0 = perm1[0]
      for i = 0, r - 1 do perm1[i] = perm1[i + 1] end
      perm1[r] = p0
      count[r] = count[r] - 1
      if count[r] > 0 then more = false else r = r + 1 end
    end
  end
  permcount = permcount + 1
end
print(string.format("%x\n%x", checksum, maxflips))

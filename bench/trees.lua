-- Allocation: build a binary tree of depth 16 and count its nodes, forty
-- times. A node is {left, right}; a leaf has neither.
local function make(d)
  if d == 0 then return {} end
  return {make(d - 1), make(d - 1)}
end

local function check(t)
  local l = t[1]
  if not l then return 1 end
  return 1 + check(l) + check(t[2])
end

local acc = 0
for _ = 1, 40 do acc = acc + check(make(16)) end
print(string.format("%x", acc))

-- Higher-order functions over lists: map, filter and fold with partially
-- applied functions over the integers 1 to 100,000, forty times. A list is
-- nil or a cell {head, tail}.
local function range(n, acc)
  if n == 0 then return acc end
  return range(n - 1, { n, acc })
end

local function map(f, l)
  if l == nil then return nil end
  local x = f(l[1])
  return { x, map(f, l[2]) }
end

local function filter(p, l)
  if l == nil then return nil end
  if p(l[1]) then return { l[1], filter(p, l[2]) } end
  return filter(p, l[2])
end

local function fold(f, acc, l)
  if l == nil then return acc end
  return fold(f, f(acc, l[1]), l[2])
end

local function scale(k) return function(x) return x * k end end
local function not_multiple(d) return function(x) return x % d ~= 0 end end
local function add_mod(a, x) return (a + x) % 1000003 end

local function loop(i, l, acc)
  if i == 0 then return acc end
  local s = fold(add_mod, 0, filter(not_multiple(3), map(scale(i), l)))
  return loop(i - 1, l, (acc + s) % 1000003)
end

print(string.format("%x", loop(40, range(100000, nil), 0)))

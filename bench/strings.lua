-- Strings: the integers 0 to 999999 as decimal texts, joined into one.
local t = {}
for i = 0, 999999 do t[i + 1] = tostring(i) end
print(string.format("%x", #table.concat(t)))

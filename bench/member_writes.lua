-- wrk script: members' writes through the site's JSON endpoints, as their browsers send them.
--
--   wrk -s bench/member_writes.lua URL -- follow|favorite COOKIES TARGETS
--
-- COOKIES holds one member's Cookie header a line, TARGETS one id a line (accounts to follow, or
-- published items to favourite). Each request is the next member's, on the next target; a member
-- follows a target, then unfollows it on their next turn at it (a favourite is toggled), so the
-- tables stay the size they had. Threads start at different places of the lists.
local threads = 0

function setup(thread)
  threads = threads + 1
  thread:set("thread", threads)
end

local function lines(path)
  local out = {}
  for line in io.lines(path) do
    if line ~= "" then out[#out + 1] = line end
  end
  return out
end

function init(args)
  kind = args[1]
  cookies = lines(args[2])
  targets = lines(args[3])
  sent = thread * 7919
  wrk.method = "POST"
  wrk.path = kind == "follow" and "/api/user/follow" or "/api/item/favorite"
  wrk.headers["Content-Type"] = "application/json"
  wrk.headers["X-Requested-With"] = "XMLHttpRequest"
  wrk.headers["Origin"] = "http://" .. wrk.host .. ":" .. wrk.port
end

function request()
  sent = sent + 1
  local member = sent % #cookies
  local target = targets[math.floor(sent / #cookies) % #targets + 1]
  local turn = math.floor(sent / (#cookies * #targets)) % 2
  local body
  if kind == "follow" then
    body = string.format('{"user_id": %s, "follow": %s}', target, turn == 0 and "true" or "false")
  else
    body = string.format('{"item_id": %s, "action": "toggle"}', target)
  end
  wrk.headers["Cookie"] = cookies[member + 1]
  return wrk.format(nil, nil, nil, body)
end

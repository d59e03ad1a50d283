-- wrk script: every request as a visitor of its own ("new"), or all of them as one ("repeat").
-- The visitor's address goes in X-Forwarded-For, which the bench's servers believe from the
-- address wrk connects from. Both ways build each request alike, so that wrk costs the same.
-- VISITORS_RUN (0 to 13) gives each run of the same script visitors no other run had;
-- VISITORS_PACE_MS, when set, is the pause of each connection between its requests (a rate of
-- connections * 1000 / pause a second) instead of as fast as the server answers.
--
--   VISITORS_RUN=N [VISITORS_PACE_MS=P] wrk -s bench/visitors.lua URL -- new|repeat
local threads = 0
local pace = tonumber(os.getenv("VISITORS_PACE_MS") or "0")
if pace > 0 then
  function delay()
    return pace
  end
end

function setup(thread)
  threads = threads + 1
  thread:set("thread", threads)
end

function init(args)
  fresh = args[1] == "new"
  run = tonumber(os.getenv("VISITORS_RUN") or "0")
  sent = 0
end

function request()
  sent = sent + 1
  local n = fresh and sent or 0
  -- A new visitor is (20 + 16 run + thread).x.y.z: distinct until a thread has sent 16 million.
  local first = fresh and 20 + 16 * run + thread or 10
  wrk.headers["X-Forwarded-For"] = string.format("%d.%d.%d.%d", first, math.floor(n / 65536) % 256,
    math.floor(n / 256) % 256, n % 256)
  return wrk.format()
end

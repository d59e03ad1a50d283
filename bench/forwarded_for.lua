-- wrk script: each request names one of the given client addresses in X-Forwarded-For, in turn,
-- which the bench's servers believe from the address wrk connects from. So one wrk stands for one
-- client, or for several.
--
--   wrk -s bench/forwarded_for.lua URL -- ADDRESS [ADDRESS ...]
function init(args)
  clients = args
  sent = 0
end

function request()
  sent = sent + 1
  wrk.headers["X-Forwarded-For"] = clients[(sent - 1) % #clients + 1]
  return wrk.format()
end

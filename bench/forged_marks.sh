#!/usr/bin/env bash
# What writers' marks no process of the site signed cost: page latency of other clients with and
# without a flood of forged marks, the forged requests' own latency, and whether writers still see
# their own change on the other process afterwards.
#
#   bench/forged_marks.sh DATABASE [SECONDS] [CONNECTIONS]
#
# Serves DATABASE (filled by bench/seed_catalogue.py) with two server processes, a and b, which
# believe X-Forwarded-For from wrk's address (127.0.0.1), so that each load names its own clients
# (bench/forwarded_for.lua). Per phase, for SECONDS (default 10), on b: a member's page built on a
# worker at every request (`/user/items`, signed in as bench_user_1, 8 connections, one client) and
# the home page as a visitor (`/`, 8 connections, another client), beside a flood of CONNECTIONS
# (default 64) connections asking `/` as a visitor:
#   quiet          no flood
#   plain          the flood without a mark, from one client
#   unknown        vt_fresh=<an origin no process has>-99999999999, unsigned, from one client
#   huge           vt_fresh=<a's origin>-99999999999, unsigned (a's origin from the writers' marks)
#   bad-mac        vt_fresh=<a's origin>-99999999999-<32 zeros>: the signed form, a MAC of no key
#   unknown-x6     the unknown mark from six clients
# Printed per phase: req/s, p50 and p99 of the member page, the home page and the flood, and
# non-2xx replies. Before the floods and after them, 20 writers (bench_user_2 to _13 in turn) each
# like an item through a and read its page through b at once with the mark the like set
# (bench/site_writes.py marks): how many saw their own vote. VANTREL_BINARY picks the build (an
# earlier one for a comparison).
set -euo pipefail

database="${1:?usage: $0 DATABASE [SECONDS] [CONNECTIONS]}"
seconds="${2:-10}"
connections="${3:-64}"
# shellcheck source=load_lib.sh
source "$(dirname "$0")/load_lib.sh"
# The loads' clients are named in X-Forwarded-For, each held to its own share of connections.
SITE_PROXIES=127.0.0.1

reset_trickle_writes
member_cookie="$(sign_in bench_user_1)"
sign_in_likers
start_two_sites

writers() {
  python3 "$src/bench/site_writes.py" marks "$base_a" "$base_b" --from "$probe_from" "${liker_args[@]}" \
    --published "$root/published.ids" --rounds 20
}
before="$(writers)"
echo "# writers before the floods: $(head -1 <<<"$before")"
origin_a="$(sed -n 's/^marks.*origin: //p' <<<"$before")"
[[ "$origin_a" =~ ^[0-9a-f]+$ ]] || { echo "no mark of a's to take its origin from: $before" >&2; exit 1; }

# load NAME URL SECONDS [COOKIE] -- CLIENT...: wrk in the background, its output in $root/NAME.out.
load() {
  local name="$1" url="$2" time="$3" cookie="$4" header=()
  shift 5
  [[ -z "$cookie" ]] || header=(-H "Cookie: $cookie")
  wrk -t2 -c"$([[ "$name" == flood ]] && echo "$connections" || echo 8)" -d"${time}s" --timeout 20s --latency \
    "${header[@]}" -s "$src/bench/forwarded_for.lua" "$url" -- "$@" >"$root/$name.out" 2>&1 &
  load_pids+=($!)
  started_pids+=($!)
}
figures() {
  awk '/Requests\/sec/ {rps = $2} $1 == "50%" {p50 = $2} $1 == "99%" {p99 = $2} /Non-2xx/ {bad = $NF}
       END {printf "%8s req/s  p50 %8s  p99 %8s  non-2xx %s", rps, p50, p99, bad ? bad : 0}' "$root/$1.out"
}

six=(203.0.113.1 203.0.113.2 203.0.113.3 203.0.113.4 203.0.113.5 203.0.113.6)
phases=(
  "quiet||"
  "plain|203.0.113.1|"
  "unknown|203.0.113.1|vt_fresh=0123456789abcdef-99999999999"
  "huge|203.0.113.1|vt_fresh=$origin_a-99999999999"
  "bad-mac|203.0.113.1|vt_fresh=$origin_a-99999999999-00000000000000000000000000000000"
  "unknown-x6|${six[*]}|vt_fresh=0123456789abcdef-99999999999"
)
printf '%-11s %-62s %-62s %s\n' phase "member /user/items" "visitor /" "flood /"
for phase in "${phases[@]}"; do
  IFS='|' read -r name clients cookie <<<"$phase"
  load_pids=()
  if [[ -n "$clients" ]]; then
    # shellcheck disable=SC2086  # a list of addresses
    load flood "$base_b/" $((seconds + 4)) "$cookie" -- $clients
    sleep 2  # the flood is on
  fi
  load member "$base_b/user/items" "$seconds" "$member_cookie" -- 198.51.100.10
  load visitor "$base_b/" "$seconds" "" -- 198.51.100.11
  for pid in "${load_pids[@]}"; do wait "$pid" || true; stop_one "$pid"; done
  printf '%-11s %-62s %-62s %s\n' "$name" "$(figures member)" "$(figures visitor)" \
    "$([[ -n "$clients" ]] && figures flood || echo -)"
  rm -f "$root"/{member,visitor,flood}.out
done

echo "# writers after the floods: $(writers | head -1)"
echo "# load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"

#!/usr/bin/env bash
# Members' writes (follows and favourites) at a fixed number of writers, for several builds of the
# server side by side:
#
#   bench/member_writes.sh DATABASE [SECONDS] [WRITERS] [ROUNDS]
#
# MEMBER_WRITES_BUILDS names the builds as NAME=TREE words (default "this=<this tree>"): each
# TREE's server (TREE/build/vantrel) serves DATABASE (filled by bench/seed_catalogue.py) from a
# project root of its own tree. Per round, each build in turn (the order turned round every other
# round) starts, and wrk (4 threads, WRITERS connections, default 64) sends for SECONDS (default 20)
# follows and unfollows (POST /api/user/follow), then favourite toggles (POST /api/item/favorite),
# each request the next of WRITERS signed-in members (bench_user_1 on) on the next target
# (bench/member_writes.lua); then it stops. ROUNDS defaults to 3.
#
# Per build, kind and round: writes a second, non-2xx replies, statements a write (MariaDB's
# Questions counter), the server's CPU a write and, with MEMBER_WRITES_DB_PID (the database
# server's pid: scripts/services/mariadb.sh pid DIR), the database server's CPU a write. Then the
# medians of the rounds and each build's rate as a share of the first build's.
set -euo pipefail

database="${1:?usage: $0 DATABASE [SECONDS] [WRITERS] [ROUNDS]}"
seconds="${2:-20}"
connections="${3:-64}"
rounds="${4:-3}"
# shellcheck source=load_lib.sh
source "$(dirname "$0")/load_lib.sh"
read -r -a builds <<<"${MEMBER_WRITES_BUILDS:-this=$src}"
db_pid="${MEMBER_WRITES_DB_PID:-}"
this_src="$src"
for build in "${builds[@]}"; do
  [[ "$build" == *=* && -x "${build#*=}/build/vantrel" ]] || { echo "$build: no NAME=TREE with TREE/build/vantrel" >&2; exit 2; }
done

# The writers, each signed in, and their targets: accounts past them, published items.
: >"$root/cookies"
for n in $(seq 1 "$connections"); do sign_in "bench_user_$n" >>"$root/cookies"; done
db_sql "$database" -e "SELECT id FROM vt_users WHERE username LIKE 'bench\\_user\\_%' ORDER BY id LIMIT 500 OFFSET $connections" \
  >"$root/follow.targets"
db_sql "$database" -e "SELECT id FROM vt_items WHERE status = 2 ORDER BY id LIMIT 500" >"$root/favorite.targets"
[[ -s "$root/follow.targets" && -s "$root/favorite.targets" ]] || { echo "seed more users and items" >&2; exit 1; }
echo "# $(nproc) cores, $(date -u '+%F %H:%M UTC'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "# $connections writers, ${seconds} s a run, $rounds rounds"
echo "# build kind round: writes/s non-2xx statements/write server_ms/write db_ms/write"

# run_writes NAME KIND: one wrk run through the started site; appends its figures to $root/figures.
run_writes() {
  local name="$1" kind="$2" questions cpu dbcpu out
  questions="$(db_questions)"
  cpu="$(cpu_ms "$site_pid")"
  dbcpu="$([[ -n "$db_pid" ]] && cpu_ms "$db_pid" || echo 0)"
  out="$(wrk -t4 -c"$connections" -d"${seconds}s" --timeout 10s -s "$this_src/bench/member_writes.lua" \
    "$site_base" -- "$kind" "$root/cookies" "$root/$kind.targets")"
  awk -v name="$name" -v kind="$kind" -v round="$round" -v q="$(($(db_questions) - questions))" \
    -v cpu="$(($(cpu_ms "$site_pid") - cpu))" -v dbcpu="$([[ -n "$db_pid" ]] && echo $(($(cpu_ms "$db_pid") - dbcpu)) || echo '')" '
    / requests in / {total = $1} /Requests\/sec/ {rps = $2} /Non-2xx/ {bad = $NF}
    END {
      db = dbcpu == "" ? "?" : sprintf("%.3f", dbcpu / total)
      printf "%s %s %d: %.0f %d %.2f %.3f %s\n", name, kind, round, rps, bad, q / total, cpu / total, db
    }' <<<"$out" | tee -a "$root/figures"
}

for round in $(seq 1 "$rounds"); do
  order=("${builds[@]}")
  if ((round % 2 == 0)); then
    order=()
    for ((i = ${#builds[@]} - 1; i >= 0; i--)); do order+=("${builds[$i]}"); done
  fi
  for build in "${order[@]}"; do
    name="${build%%=*}"
    src="${build#*=}"
    binary="$src/build/vantrel"
    start_site "$name-$round"
    settle
    run_writes "$name" follow
    run_writes "$name" favorite
    stop_one "$site_pid"
  done
done
src="$this_src"

echo "# medians of the rounds; rate as a share of the first build's"
first="${builds[0]%%=*}"
awk -v first="$first" '
  {key = $1 " " $2; n[key]++; rate[key, n[key]] = $4; keys[key] = 1}
  function median(key,    i, j, t, m, v) {
    m = n[key]
    for (i = 1; i <= m; i++) v[i] = rate[key, i]
    for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) if (v[j] < v[i]) {t = v[i]; v[i] = v[j]; v[j] = t}
    return m % 2 ? v[(m + 1) / 2] : (v[m / 2] + v[m / 2 + 1]) / 2
  }
  END {
    for (key in keys) {
      split(key, part, " ")
      base = first " " part[2]
      printf "%s %s: %.0f writes/s, %.2f of %s\n", part[1], part[2], median(key), median(key) / median(base), first
    }
  }' "$root/figures" | sort

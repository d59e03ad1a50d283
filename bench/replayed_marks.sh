#!/usr/bin/env bash
# Whether writers see their own change on another process while signed-in clients replay their
# own real marks there.
#
#   bench/replayed_marks.sh DATABASE [ROUNDS] [CONNECTIONS]
#
# Serves DATABASE (filled by bench/seed_catalogue.py) with two server processes, a and b. Per
# phase, 20 writers at once (bench_user_20 to _39, each a client of its own: connections from
# 127.0.1.1 to .20), each ROUNDS times (default 6), like an item through a and read its page through
# b at once with the mark the like set (bench/site_writes.py marks --writers 20 --own-addresses):
# how many saw their own vote.
#   alone      the writers only
#   replayed   beside two signed-in clients (bench_user_40 and _41, each from an address of its
#              own) that toggle a favourite through a as fast as the answers come, each commit a
#              new mark, and ask b's / with their newest mark on CONNECTIONS connections each
#              (default 8) (bench/site_writes.py replay)
# Printed per phase: the writers' count, and the replaying clients' writes and replays' latency.
# VANTREL_BINARY picks the build (an earlier one for a comparison).
set -euo pipefail

database="${1:?usage: $0 DATABASE [ROUNDS] [CONNECTIONS]}"
rounds="${2:-6}"
connections="${3:-8}"
# shellcheck source=load_lib.sh
source "$(dirname "$0")/load_lib.sh"

reset_trickle_writes
writer_args=()
for n in $(seq 20 39); do writer_args+=(--member-cookie "$(sign_in "bench_user_$n")"); done
replayer_cookies=("$(sign_in bench_user_40)" "$(sign_in bench_user_41)")
start_two_sites

writers() {
  python3 "$src/bench/site_writes.py" marks "$base_a" "$base_b" --from "$probe_from" "${writer_args[@]}" \
    --published "$root/published.ids" --rounds "$rounds" --writers 20 --own-addresses | sed -n 1p
}

echo "alone:    $(writers)"

replayer_pids=()
for i in 0 1; do
  python3 "$src/bench/site_writes.py" replay "$base_a" "$base_b" --from "127.0.0.$((5 + i))" \
    --member-cookie "${replayer_cookies[$i]}" --published "$root/published.ids" --connections "$connections" \
    --seconds 40 >"$root/replay$i.out" 2>&1 &
  replayer_pids+=($!)
  started_pids+=($!)
done
sleep 2 # the replaying is on
echo "replayed: $(writers)"
for i in 0 1; do
  wait "${replayer_pids[$i]}" || true
  stop_one "${replayer_pids[$i]}"
  echo "# replaying client $((i + 1)): $(cat "$root/replay$i.out")"
done
echo "# load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"

#!/usr/bin/env bash
# How often the kept values are read whole, with and without the write trickle:
#
#   bench/rereads_under_writes.sh DATABASE [SECONDS]
#
# Serves DATABASE (filled by bench/seed_catalogue.py) with one server process, read by a visitor
# of `/source` at 40 requests a second (2 connections, 50 ms apart), through phases of SECONDS each
# (default 120; REREAD_PHASES, default "quiet writes quiet writes"): `quiet` the reader alone,
# `writes` beside the write trickle of bench/site_writes.py (2 approvals and 5 likes a second,
# TRICKLE_ARGS changes it). Per phase, each statement that examined 10,000 rows or more (a whole
# read: the tag cloud's tag rows, a browse list): its runs a minute and rows a run, and the rows a
# minute of them all. Counted from the MariaDB server's slow query log, named by REREAD_SLOW_LOG,
# which must log every such statement from before the server starts (the site's statements are
# prepared ones, which performance_schema's digests leave out); as root, on a server of its own:
#   SET GLOBAL slow_query_log_file = 'FILE', long_query_time = 0, min_examined_row_limit = 10000,
#     slow_query_log = 1;
set -euo pipefail

database="${1:?usage: $0 DATABASE [SECONDS]}"
seconds="${2:-120}"
phases="${REREAD_PHASES:-quiet writes quiet writes}"
connections=2
read -r -a trickle_args <<<"${TRICKLE_ARGS:-}"
# shellcheck source=load_lib.sh
source "$(dirname "$0")/load_lib.sh"
slow_log="${REREAD_SLOW_LOG:?REREAD_SLOW_LOG: the slow query log of the database server (see the header)}"
[[ -r "$slow_log" ]] || { echo "cannot read $slow_log" >&2; exit 1; }

reset_trickle_writes
admin_cookie="$(sign_in bench_admin)"
sign_in_likers
start_site a
echo "# $(nproc) cores, $(date -u '+%F %H:%M UTC'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "# database $database: $(db_sql "$database" -e 'SELECT COUNT(*), SUM(status = 2) FROM vt_items' | awk '{print $1 " items, " $2 " published"}')"
settle
for phase in $phases; do
  [[ "$phase" == quiet || "$phase" == writes ]] || { echo "unknown phase $phase" >&2; exit 2; }
  [[ "$phase" == quiet ]] || start_trickle "$site_base" "${trickle_args[@]}"
  from="$(stat -c %s "$slow_log")"
  VISITORS_PACE_MS=50 wrk -t1 -c"$connections" -d"${seconds}s" -s "$src/bench/visitors.lua" \
    "$site_base/source" -- repeat >"$root/wrk.out"
  to="$(stat -c %s "$slow_log")"
  [[ "$phase" == quiet ]] || { stop_trickle; echo "# trickle: $(cat "$root/trickle.out")"; }
  echo "## $phase, ${seconds} s, $(awk '/Requests\/sec/ {print $2}' "$root/wrk.out") req/s, load $(cut -d' ' -f1-3 /proc/loadavg)"
  # The log's entries: "# ... Rows_examined: N" lines, then the statement (after SET timestamp).
  tail -c +"$((from + 1))" "$slow_log" | head -c "$((to - from))" | awk -v minutes="$(awk -v s="$seconds" 'BEGIN {print s / 60}')" '
    /Rows_examined:/ {for (i = 1; i < NF; i++) if ($i == "Rows_examined:") rows = $(i + 1); next}
    /^#/ || /^SET timestamp/ || /^use / || rows == "" {next}
    {text = substr($0, 1, 70); runs[text]++; examined[text] += rows; total += rows; rows = ""}
    END {
      for (t in runs) printf "%8.1f runs/min %9.0f rows/run  %s\n", runs[t] / minutes, examined[t] / runs[t], t
      printf "whole reads: %.0f rows/min\n", total / minutes
    }'
done

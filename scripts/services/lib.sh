# shellcheck shell=bash
# Shared by the service scripts, sourced after each defines usage(). Each service keeps its state
# in one directory and is started by "start DIR ...", stopped by "stop DIR".

# Sets cmd and dir (made absolute, created when missing) from "CMD DIR ..."; usage() without them.
service_args() {
  cmd="${1:-}"
  dir="${2:-}"
  [[ -n "$cmd" && -n "$dir" ]] || usage
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
}

# Exit 0 while the pid kept in the file runs.
pidfile_running() { [[ -s "$1" ]] && kill -0 "$(cat "$1")" 2>/dev/null; }

# await_ready PID TENTHS LOG MESSAGE READY...: runs READY every 0.1 s until it succeeds. The script
# stops with the tail of LOG when PID ends first, or with MESSAGE when TENTHS tries all fail.
await_ready() {
  local pid="$1" tenths="$2" log="$3" message="$4"
  shift 4
  local i
  for ((i = 0; i < tenths; i++)); do
    "$@" && break
    if ! kill -0 "$pid" 2>/dev/null; then
      tail -n 30 "$log" >&2
      exit 1
    fi
    sleep 0.1
  done
  "$@" || { echo "$message" >&2; tail -n 30 "$log" >&2; exit 1; }
}

# Gives PID TENTHS tenths of a second to end, then kills it.
await_exit() {
  local pid="$1" tenths="$2" i
  for ((i = 0; i < tenths; i++)); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
}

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

# pid_runs PID NEEDLE: exit 0 while PID runs a command line holding NEEDLE (the service's own
# directory or port), so a pid the system has since given to another process is never taken for
# the service, nor stopped.
pid_runs() {
  [[ "$1" =~ ^[0-9]+$ && -r "/proc/$1/cmdline" ]] && [[ "$(tr '\0' ' ' 2>/dev/null <"/proc/$1/cmdline")" == *"$2"* ]]
}

# pidfile_running FILE NEEDLE: exit 0 while the pid kept in FILE runs (see pid_runs).
pidfile_running() { [[ -s "$1" ]] && pid_runs "$(cat "$1")" "$2"; }

# pidfile_pid FILE NEEDLE: prints the pid kept in FILE while it runs; exit 1 otherwise.
pidfile_pid() { pidfile_running "$1" "$2" && cat "$1"; }

# How long a service's start is waited for: far above what one takes on a busy 2-core machine, so
# that a start which is only slow does not fail a run; a server that ends or never answers still does.
start_bound=120

# await_ready PID SECONDS LOG NAME READY...: runs READY every 0.1 s until it succeeds. The script
# stops with the tail of LOG when PID ends first, or with "NAME did not answer in SECONDS s" once
# that long has passed by the clock (a busy machine makes each try slower, so tries are not counted);
# then it stops PID too, so a server that never became ready is not left behind.
await_ready() {
  local pid="$1" seconds="$2" log="$3" name="$4"
  shift 4
  local until=$((SECONDS + seconds))
  until "$@"; do
    if ! kill -0 "$pid" 2>/dev/null; then
      tail -n 30 "$log" >&2
      exit 1
    fi
    if ((SECONDS >= until)); then
      echo "$name did not answer in $seconds s" >&2
      tail -n 30 "$log" >&2
      stop_pid "$pid" 50
      exit 1
    fi
    sleep 0.1
  done
}

# stop_pid PID TENTHS: asks PID to end (SIGTERM) and kills it when it has not ended in TENTHS
# tenths of a second.
stop_pid() {
  kill "$1" 2>/dev/null || return 0
  await_exit "$1" "$2"
}

# Gives PID TENTHS tenths of a second to end, then kills it and waits for it to be gone.
await_exit() {
  local pid="$1" tenths="$2" i
  for ((i = 0; i < tenths; i++)); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || return 0
  for ((i = 0; i < 20; i++)); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
}

#!/usr/bin/env bash
# A private S3-compatible store on loopback for the site and the tests (s3_store.cjs: the npm
# package pinned in package.json, checking Signature V4 on header-signed and presigned requests,
# with a bucket that pages of any origin may upload to).
#
#   s3.sh start DIR PORT BUCKET   start a store keeping its objects in DIR with BUCKET created;
#                                 prints the environment to eval/source on stdout
#   s3.sh stop DIR                stop the store of DIR
#   s3.sh status DIR              exit 0 while the store of DIR answers
#   s3.sh pid DIR                 print the pid of the store of DIR while it runs
#
# The store knows one fixed key pair, S3RVER/S3RVER: it is the test tool's own built-in
# account, reachable on 127.0.0.1 only.
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"

usage() {
  echo "usage: $0 start DIR PORT BUCKET | stop DIR | status DIR | pid DIR" >&2
  exit 2
}

service_args "$@"
root=$(cd "$(dirname "$0")/../.." && pwd)
pidfile="$dir/s3rver.pid"
portfile="$dir/s3rver.port"

# The store names its data directory on its command line.
needle="$dir/data "

running() { pidfile_running "$pidfile" "$needle"; }
answers() { curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$1/" 2>/dev/null; }

start() {
  local port="$1" bucket="$2"
  [[ "$port" =~ ^[0-9]+$ && "$bucket" =~ ^[a-z0-9][a-z0-9.-]{1,61}[a-z0-9]$ ]] || usage
  [[ -d "$root/node_modules/@20minutes/s3rver" ]] ||
    { echo "missing node_modules/@20minutes/s3rver: run npm ci in $root" >&2; exit 1; }

  if ! running; then
    mkdir -p "$dir/data"
    (
      cd "$root"
      exec node "$root/scripts/services/s3_store.cjs" "$dir/data" "$port" "$bucket"
    ) >"$dir/s3rver.log" 2>&1 </dev/null &
    echo $! >"$pidfile"
    echo "$port" >"$portfile"
    await_ready $! "$start_bound" "$dir/s3rver.log" s3rver answers "$port"
  fi
  port=$(cat "$portfile")

  cat <<ENV
export VANTREL_TEST_S3_ENDPOINT=http://127.0.0.1:$port
export VANTREL_TEST_S3_BUCKET=$bucket
export VANTREL_TEST_S3_ACCESS_KEY=S3RVER
export VANTREL_TEST_S3_SECRET_KEY=S3RVER
ENV
}

stop() {
  running || return 0
  local pid
  pid=$(cat "$pidfile")
  stop_pid "$pid" 100
  rm -f "$pidfile"
}

case "$cmd" in
  start) start "${3:-}" "${4:-}" ;;
  stop) stop ;;
  status) running && answers "$(cat "$portfile")" ;;
  pid) pidfile_pid "$pidfile" "$needle" ;;
  *) usage ;;
esac

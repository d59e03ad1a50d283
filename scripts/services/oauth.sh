#!/usr/bin/env bash
# A private OAuth2 identity provider on loopback for the tests (the npm package pinned in
# package.json, driven by oauth_mock.mjs beside this script).
#
#   oauth.sh start DIR PORT   start the provider (state in DIR); prints the environment to
#                             eval/source on stdout
#   oauth.sh stop DIR         stop the provider of DIR
#   oauth.sh status DIR       exit 0 while the provider of DIR answers
#   oauth.sh pid DIR          print the pid of the provider of DIR while it runs
#
# Its authorize endpoint signs in whoever the test names in the extra query values test_sub,
# test_username, test_email and test_email_verified, or answers with the OAuth2 error named in
# test_error; see oauth_mock.mjs.
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"

usage() {
  echo "usage: $0 start DIR PORT | stop DIR | status DIR | pid DIR" >&2
  exit 2
}

service_args "$@"
root=$(cd "$(dirname "$0")/../.." && pwd)
pidfile="$dir/oauth.pid"
portfile="$dir/oauth.port"

# The provider's command line names its port, not DIR.
needle() { echo "oauth_mock.mjs $(cat "$portfile" 2>/dev/null) "; }
running() { pidfile_running "$pidfile" "$(needle)"; }
answers() { curl -sf -o /dev/null --max-time 2 "http://127.0.0.1:$1/.well-known/openid-configuration" 2>/dev/null; }

start() {
  local port="$1"
  [[ "$port" =~ ^[0-9]+$ ]] || usage
  [[ -d "$root/node_modules/oauth2-mock-server" ]] ||
    { echo "missing node_modules/oauth2-mock-server: run npm ci in $root" >&2; exit 1; }

  if ! running; then
    (cd "$root" && exec node "$root/scripts/services/oauth_mock.mjs" "$port") >"$dir/oauth.log" 2>&1 </dev/null &
    echo $! >"$pidfile"
    echo "$port" >"$portfile"
    await_ready $! "$start_bound" "$dir/oauth.log" "the oauth provider" answers "$port"
  fi
  port=$(cat "$portfile")

  cat <<ENV
export VANTREL_TEST_OAUTH_ISSUER=http://127.0.0.1:$port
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
  start) start "${3:-}" ;;
  stop) stop ;;
  status) running && answers "$(cat "$portfile")" ;;
  pid) pidfile_pid "$pidfile" "$(needle)" ;;
  *) usage ;;
esac

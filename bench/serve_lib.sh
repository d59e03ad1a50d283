# shellcheck shell=bash
# What the load scripts share: a throw-away project root that serves a database with the built
# server on loopback. Source it; each function exits the script on failure.

# bench_free_port: a free loopback port.
bench_free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# bench_project_root ROOT SRC: the trees the server reads, linked from SRC, and the install lock.
bench_project_root() {
  local root="$1" src="$2" tree
  for tree in template language static install migrations; do ln -s "$src/$tree" "$root/$tree"; done
  mkdir "$root/cache"
  echo "installed_at=$(date -u +%FT%TZ)" > "$root/cache/install.lock"
}

# bench_config ROOT PORT DATABASE APP_JSON: config.json serving DATABASE (connection from
# VANTREL_DB_HOST, _PORT, _USER, _PASSWORD) on 127.0.0.1:PORT, with APP_JSON as its app section
# (a fresh item-URL secret unless APP_JSON names one).
bench_config() {
  python3 - "$@" <<'PY'
import json, os, secrets, sys
root, port, database, app = sys.argv[1:]
env = os.environ
config = {
    "server": {"host": "127.0.0.1", "port": int(port)},
    "database": {"host": env.get("VANTREL_DB_HOST", "127.0.0.1"), "port": env.get("VANTREL_DB_PORT", "3306"),
                 "user": env.get("VANTREL_DB_USER", "root"), "password": env.get("VANTREL_DB_PASSWORD", ""),
                 "database": database, "charset": "utf8mb4", "collation": "utf8mb4_unicode_ci",
                 "max_open_conns": 32},
    "app": {"item_url_secret": "vantrel_" + secrets.token_urlsafe(36)[:48], **json.loads(app)},
}
path = os.path.join(root, "config.json")
with open(path, "w") as f:
    json.dump(config, f, indent=2)
os.chmod(path, 0o600)
PY
}

# bench_start_server ROOT BINARY PORT: starts the server in ROOT and waits until it serves a
# static file; sets server_pid and base.
bench_start_server() {
  local root="$1" binary="$2" port="$3"
  (cd "$root" && exec "$binary" "$root/config.json" >"$root/server.log" 2>&1) &
  server_pid=$!
  base="http://127.0.0.1:$port"
  for _ in $(seq 1 100); do
    curl -fso /dev/null "$base/static/css/site.css" && return 0
    kill -0 "$server_pid" 2>/dev/null || { cat "$root/server.log" >&2; exit 1; }
    sleep 0.2
  done
}

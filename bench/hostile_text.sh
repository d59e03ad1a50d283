#!/usr/bin/env bash
# A/B run of hostile member text (bench/hostile_text.mjs) against the server built from REVISION
# ("before", default main) and the one in build/ ("after"), on a private MariaDB started here.
#
#   bench/hostile_text.sh [REVISION] [ROUNDS]
#
# REVISION is taken with git archive into build-before/ and its server alone built there
# (build-before/build/vantrel; the shared ccache makes that quick). VANTREL_BEFORE_BINARY and VANTREL_BEFORE_SOURCE_DIR name a ready one instead. ROUNDS
# (default 2) alternates the two binaries, each on a fresh database; the table gives medians.
# Every process started here is stopped when the run ends, however it ends.
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=serve_lib.sh
source "$(dirname "$0")/serve_lib.sh"
revision="${1:-main}"
rounds="${2:-2}"
after_binary="${VANTREL_BINARY:-$src/build/vantrel}"
[[ -x "$after_binary" ]] || { echo "no server binary at $after_binary: BUILD_JOBS=3 scripts/build" >&2; exit 1; }
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || { echo "ROUNDS: a positive number" >&2; exit 1; }

before_binary="${VANTREL_BEFORE_BINARY:-}"
before_source="${VANTREL_BEFORE_SOURCE_DIR:-}"
if [[ -z "$before_binary" ]]; then
  before_source="$src/build-before"
  before_binary="$before_source/build/vantrel"
  commit="$(git -C "$src" rev-parse --verify "$revision^{commit}")"
  if [[ "$(cat "$before_source/REVISION" 2>/dev/null)" != "$commit" ]]; then
    rm -rf "$before_source"
    mkdir -p "$before_source"
    git -C "$src" archive "$commit" | tar -x -C "$before_source"
    echo "$commit" >"$before_source/REVISION"
  fi
  # The same place relative to its build directory, and the same options, as a worktree's build
  # made by scripts/test, so ccache has every object the change did not touch.
  cmake -S "$before_source" -B "$before_source/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVANTREL_WERROR=ON >/dev/null
  cmake --build "$before_source/build" -j"${BUILD_JOBS:-3}" --target vantrel
fi
[[ -x "$before_binary" && -d "$before_source/template" ]] || {
  echo "no before binary and source tree ($before_binary, $before_source)" >&2
  exit 1
}

work="$(mktemp -d /tmp/vt-hostile-text-XXXXXX)"
cleanup() {
  "$src/scripts/services/mariadb.sh" stop "$work/mariadb" >/dev/null 2>&1 || echo "stopping MariaDB failed" >&2
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
port="$(bench_free_port)"
env_text="$("$src/scripts/services/mariadb.sh" start "$work/mariadb" "$port")" || { echo "MariaDB did not start" >&2; exit 1; }
eval "$env_text"

echo "# before: $revision ($(git -C "$src" rev-parse --short "$revision" 2>/dev/null || echo given)); after: $(git -C "$src" rev-parse --short HEAD) and its build"
node "$src/bench/hostile_text.mjs" "$rounds" "before=$before_binary:$before_source" "after=$after_binary:$src"

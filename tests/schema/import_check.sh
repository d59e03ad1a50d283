#!/usr/bin/env bash
# Imports install/database.sql into empty databases twice, once with the mariadb
# client and once split and ordered by the install wizard's own importer code
# (the sql_split tool built from it, whose path is the first argument), then
# checks tables, keys and seed rows, and that both imports agree.
#
# Connection: VANTREL_TEST_MYSQL_HOST, _PORT, _USER, _PASSWORD.
# Exit 0 on success, 77 when no test server is configured (1 with VANTREL_NO_SKIP=1), 1 on any failure.
set -uo pipefail
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
root=${VANTREL_SOURCE_DIR:-$(cd "$here/../.." && pwd)}
script="$root/install/database.sql"
splitter=${1:?usage: import_check.sh PATH_OF_SQL_SPLIT}
client_db=appdb_test_schema
split_db=appdb_test_schema_split

if [[ -z "${VANTREL_TEST_MYSQL_HOST:-}" ]]; then
  # Where every suite must run (scripts/test), a missing server fails the check.
  [[ "${VANTREL_NO_SKIP:-}" == 1 ]] && { echo "The schema import check cannot run: VANTREL_TEST_MYSQL_HOST is not set." >&2; exit 1; }
  echo "SKIP: VANTREL_TEST_MYSQL_HOST is not set"
  exit 77
fi
export MYSQL_PWD="${VANTREL_TEST_MYSQL_PASSWORD:-}"
client=(mariadb --no-defaults --protocol=TCP
  --host="$VANTREL_TEST_MYSQL_HOST" --port="${VANTREL_TEST_MYSQL_PORT:-3306}"
  --user="${VANTREL_TEST_MYSQL_USER:-root}" --default-character-set=utf8mb4)

work=$(mktemp -d /tmp/vt-schema-check.XXXXXX)
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# sql DB QUERY: tab-separated rows without a header.
sql() {
  "${client[@]}" --batch --skip-column-names --database="$1" -e "$2" </dev/null
}

cleanup() {
  "${client[@]}" -e "DROP DATABASE IF EXISTS $client_db; DROP DATABASE IF EXISTS $split_db" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

fresh_db() {
  "${client[@]}" -e "DROP DATABASE IF EXISTS $1; CREATE DATABASE $1 CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci"
}

# --- the two imports --------------------------------------------------------
fresh_db "$client_db" || { echo "FAIL: cannot create $client_db"; exit 1; }
"${client[@]}" --database="$client_db" <"$script" || fail "mariadb client import of $script"

fresh_db "$split_db" || { echo "FAIL: cannot create $split_db"; exit 1; }
if "$splitter" "$script" >"$work/split.sql"; then
  "${client[@]}" --database="$split_db" <"$work/split.sql" || fail "split import of $script"
else
  fail "splitting $script"
fi

expected="$here/expected_tables.txt"
sort -u "$expected" >"$work/expected"

# The importer verifies each table under the name it reads from the statement.
"$splitter" --tables "$script" | sort >"$work/names"
diff -u "$work/expected" "$work/names" >"$work/names.diff" ||
  { fail "table names read from the CREATE TABLE statements differ from $expected"; cat "$work/names.diff"; }

# --- per database checks ----------------------------------------------------
check_db() {
  local db=$1
  sql "$db" "SELECT table_name FROM information_schema.TABLES WHERE table_schema = DATABASE()" | sort >"$work/$db.tables"
  diff -u "$work/expected" "$work/$db.tables" >"$work/$db.tables.diff" ||
    { fail "$db: tables differ from $expected"; cat "$work/$db.tables.diff"; }

  local bad
  bad=$(sql "$db" "SELECT table_name, engine, table_collation FROM information_schema.TABLES
    WHERE table_schema = DATABASE() AND (engine <> 'InnoDB' OR table_collation <> 'utf8mb4_unicode_ci')")
  [[ -z "$bad" ]] || fail "$db: tables not InnoDB/utf8mb4_unicode_ci:"$'\n'"$bad"

  bad=$(sql "$db" "SELECT table_name, column_name, collation_name FROM information_schema.COLUMNS
    WHERE table_schema = DATABASE() AND collation_name IS NOT NULL AND collation_name <> 'utf8mb4_unicode_ci'")
  [[ -z "$bad" ]] || fail "$db: text columns with another collation:"$'\n'"$bad"

  bad=$(sql "$db" "SELECT table_name, column_name FROM information_schema.COLUMNS
    WHERE table_schema = DATABASE() AND data_type IN ('date', 'datetime', 'timestamp', 'time')")
  [[ -z "$bad" ]] || fail "$db: date/time columns (times are Unix seconds):"$'\n'"$bad"

  local table cols got
  while read -r table cols; do
    [[ -z "$table" || "$table" == \#* ]] && continue
    got=$(sql "$db" "SELECT COUNT(*) FROM (
        SELECT index_name, GROUP_CONCAT(column_name ORDER BY seq_in_index) AS cols
        FROM information_schema.STATISTICS
        WHERE table_schema = DATABASE() AND table_name = '$table' AND non_unique = 0
        GROUP BY index_name) k WHERE k.cols = '$cols'")
    [[ "$got" -ge 1 ]] || fail "$db: no unique key on $table ($cols)"
  done <"$here/required_unique_keys.txt"

  expect_value "$db" "SELECT GROUP_CONCAT(id, ':', slug, ':', name ORDER BY id) FROM vt_groups" \
    "1:admin:管理员,2:member:注册用户"
  expect_value "$db" "SELECT GROUP_CONCAT(slug ORDER BY id) FROM vt_permissions" \
    "item.submit,item.delete_own,article.submit,article.delete_own"
  expect_value "$db" "SELECT COUNT(*) FROM vt_group_permissions gp JOIN vt_permissions p ON p.id = gp.permission_id
    WHERE gp.group_id IN (1, 2)" "8"
  expect_value "$db" "SELECT GROUP_CONCAT(config_key, '=', config_value ORDER BY config_key) FROM vt_config
    WHERE config_key IN ('preview_max_unzip_bytes', 'upload_max_file_bytes')" \
    "preview_max_unzip_bytes=52428800,upload_max_file_bytes=524288000"
  expect_value "$db" "SELECT COUNT(*) FROM vt_config WHERE description IS NOT NULL OR config_type NOT IN ('string', 'boolean', 'number')" "0"
  expect_value "$db" "SELECT (SELECT COUNT(*) FROM vt_users) + (SELECT COUNT(*) FROM vt_schema_migrations)" "0"
  expect_value "$db" "SELECT COUNT(*) FROM vt_dict_categories WHERE status = 1 AND parent_id = 0" "8"
  expect_value "$db" "SELECT COUNT(*) FROM vt_dict_code_langs WHERE status = 1" "13"
}

expect_value() {
  local got
  got=$(sql "$1" "$2")
  [[ "$got" == "$3" ]] || fail "$1: [$2] gave '$got', want '$3'"
}

# Schema and seed rows (time columns left out: the seeds stamp the import time).
describe_db() {
  local db=$1 table cols
  sql "$db" "SELECT table_name, ordinal_position, column_name, column_type, is_nullable,
      IFNULL(column_default, '<none>'), IFNULL(collation_name, ''), extra
    FROM information_schema.COLUMNS WHERE table_schema = DATABASE() ORDER BY 1, 2"
  sql "$db" "SELECT table_name, index_name, non_unique, seq_in_index, column_name, IFNULL(sub_part, '')
    FROM information_schema.STATISTICS WHERE table_schema = DATABASE() ORDER BY 1, 2, 4"
  while read -r table; do
    cols=$(sql "$db" "SELECT GROUP_CONCAT(CONCAT('\`', column_name, '\`') ORDER BY ordinal_position)
      FROM information_schema.COLUMNS WHERE table_schema = DATABASE() AND table_name = '$table'
      AND column_name NOT IN ('created_at', 'updated_at')")
    echo "== $table"
    sql "$db" "SELECT $cols FROM \`$table\` ORDER BY 1, 2"
  done <"$work/expected"
}

for db in "$client_db" "$split_db"; do
  check_db "$db"
done

describe_db "$client_db" >"$work/client.desc"
describe_db "$split_db" >"$work/split.desc"
diff -u "$work/client.desc" "$work/split.desc" >"$work/desc.diff" ||
  { fail "the client import and the split import differ"; head -50 "$work/desc.diff"; }

if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "OK: $(wc -l <"$work/expected") tables, both imports agree"

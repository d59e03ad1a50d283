/*
 * Prepares, runs and reads one statement through the MySQL client library, turning Value arguments
 * into bound parameters and result columns back into Values. The order is prepare once, then
 * execute, fetchEach or execResult, and finish before the next execute. The library's bind arrays
 * hold raw pointers, so the buffers they point into must stay in place for as long as the library
 * uses them. Errors reported by the library go through Statement::fail, which also records on the
 * Connection whether the link was lost and whether the statement may be run again; Pool::withRetry
 * depends on that.
 */
#include "platform/mysql/statement.h"

#include <mysql.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

#include "platform/base/format.h"
#include "platform/mysql/errors.h"

namespace vt::mysql {

namespace {

// Unix seconds of 0001-01-01 00:00:00 UTC: what a zero date ("0000-00-00") reads as.
constexpr int64_t kZeroDateUnix = -62135596800;

// Writes the time as wall-clock time in the process's time zone, the counterpart of fromMysqlTime.
// struct tm counts years from 1900 and months from 0, so March 2024 arrives as 124 and 2 and
// leaves as 2024 and 3.
MYSQL_TIME toMysqlTime(Time t) {
  MYSQL_TIME out{};
  time_t secs = static_cast<time_t>(t.unix);
  struct tm local {};
  localtime_r(&secs, &local);
  out.year = static_cast<unsigned>(local.tm_year + 1900);
  out.month = static_cast<unsigned>(local.tm_mon + 1);
  out.day = static_cast<unsigned>(local.tm_mday);
  out.hour = static_cast<unsigned>(local.tm_hour);
  out.minute = static_cast<unsigned>(local.tm_min);
  out.second = static_cast<unsigned>(local.tm_sec);
  out.time_type = MYSQL_TIMESTAMP_DATETIME;
  return out;
}

Time fromMysqlTime(const MYSQL_TIME& t) {
  // Tested before the conversion, because mktime would normalise month 0 and day 0 into some other
  // real date.
  if (t.year == 0 && t.month == 0 && t.day == 0) return Time{kZeroDateUnix};
  struct tm local {};
  local.tm_year = static_cast<int>(t.year) - 1900;
  local.tm_mon = static_cast<int>(t.month) - 1;
  local.tm_mday = static_cast<int>(t.day);
  local.tm_hour = static_cast<int>(t.hour);
  local.tm_min = static_cast<int>(t.minute);
  local.tm_sec = static_cast<int>(t.second);
  // -1 lets mktime work out whether daylight saving time applied at that date; a fixed 0 would
  // shift summer times in zones that observe it.
  local.tm_isdst = -1;
  return Time{static_cast<int64_t>(mktime(&local))};
}

// A FLOAT column widened to double keeps its binary noise (1.1f -> 1.100000023841858); going
// through the float's shortest decimal form gives the number the column was written with.
double widenFloat(float f) {
  // NaN never compares equal, so the search below could not match it.
  if (!std::isfinite(f)) return f;
  char buf[32];
  // Nine significant digits identify any float, so the loop ends on a text that reads back
  // exactly. For 1.1f, precision 1 gives "1", which does not match, and precision 2 gives "1.1",
  // which does.
  for (int precision = 1; precision <= 9; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, static_cast<double>(f));
    if (std::strtof(buf, nullptr) == f) break;
  }
  return std::strtod(buf, nullptr);
}

// Storage behind the MYSQL_BIND array of a statement's parameters.
struct ParamBuffers {
  std::vector<MYSQL_BIND> binds;
  std::vector<long long> ints;
  std::vector<double> doubles;
  std::vector<MYSQL_TIME> times;
  std::vector<unsigned long> lengths;

  // Sized once and not grown afterwards: the binds point at elements of the other vectors, and a
  // reallocation would leave them dangling. The binds start zeroed, so bindParam sets only the
  // members it needs.
  explicit ParamBuffers(size_t n) : binds(n), ints(n), doubles(n), times(n), lengths(n) {}
};

// Fills slot i of the buffers and points its bind there. Text is not copied: the bind refers to
// the string itself, which must outlive mysql_stmt_execute.
Status bindParam(ParamBuffers& p, size_t i, const Value& v) {
  MYSQL_BIND& b = p.binds[i];
  auto bindText = [&](const std::string& s) {
    b.buffer_type = MYSQL_TYPE_STRING;
    b.buffer = const_cast<char*>(s.data());
    p.lengths[i] = s.size();
    b.buffer_length = s.size();
    // The library reads the length through this pointer at execution, so it has to live in
    // ParamBuffers rather than in the lambda.
    b.length = &p.lengths[i];
  };
  switch (v.kind()) {
    case Value::Kind::Null:
      b.buffer_type = MYSQL_TYPE_NULL;
      break;
    case Value::Kind::Bool:
    case Value::Kind::Int:
      p.ints[i] = v.kind() == Value::Kind::Bool ? (v.asBool() ? 1 : 0) : v.asInt();
      b.buffer_type = MYSQL_TYPE_LONGLONG;
      b.buffer = &p.ints[i];
      break;
    case Value::Kind::Double:
      p.doubles[i] = v.asDouble();
      b.buffer_type = MYSQL_TYPE_DOUBLE;
      b.buffer = &p.doubles[i];
      break;
    case Value::Kind::Time:
      p.times[i] = toMysqlTime(v.asTime());
      b.buffer_type = MYSQL_TYPE_DATETIME;
      b.buffer = &p.times[i];
      break;
    case Value::Kind::String:
      bindText(v.asString());
      break;
    case Value::Kind::Html:
      bindText(v.asHtml()->html);
      break;
    case Value::Kind::Script:
      bindText(v.asScript()->js);
      break;
    case Value::Kind::List:
    case Value::Kind::Map:
      // Positions are reported from 1: a list at index 0 is "argument 1".
      return vt::fail(strf("sql: argument %zu: lists and maps cannot be bound", i + 1));
  }
  return {};
}

enum class ColumnKind { Int, Float, Double, Time, Text };

// Picks the buffer a column is read into. Whatever is not listed becomes text, so a DECIMAL keeps
// its exact digits instead of being rounded to a double.
ColumnKind columnKind(enum_field_types type) {
  switch (type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR:
      return ColumnKind::Int;
    case MYSQL_TYPE_FLOAT:
      return ColumnKind::Float;
    case MYSQL_TYPE_DOUBLE:
      return ColumnKind::Double;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
      return ColumnKind::Time;
    default:
      return ColumnKind::Text;
  }
}

// One result column: its kind, the MYSQL_BIND target and the value read back from it.
struct Column {
  std::string name;
  ColumnKind kind = ColumnKind::Text;
  bool isUnsigned = false;
  long long integer = 0;
  float single = 0;
  double number = 0;
  MYSQL_TIME time{};
  std::string text;
  // The value's full length in the current row, set by the library even when the buffer was too
  // short.
  unsigned long length = 0;
  my_bool isNull = 0;
  my_bool truncated = 0;

  Value value() const {
    // Checked first, because for a NULL the buffers may still hold an earlier row's value.
    if (isNull) return Value();
    switch (kind) {
      case ColumnKind::Int:
        // An unsigned value above 9223372036854775807 does not fit int64_t and is returned as
        // decimal text: 18446744073709551615 would otherwise read as -1.
        if (isUnsigned && static_cast<unsigned long long>(integer) >
                              static_cast<unsigned long long>(std::numeric_limits<int64_t>::max())) {
          return Value(std::to_string(static_cast<unsigned long long>(integer)));
        }
        return Value(static_cast<int64_t>(integer));
      case ColumnKind::Float:
        return Value(widenFloat(single));
      case ColumnKind::Double:
        return Value(number);
      case ColumnKind::Time:
        return Value(fromMysqlTime(time));
      case ColumnKind::Text:
        // The buffer fits the longest value, so each row is cut to its own length: after "abc", a
        // row "x" has length 1 and leaves out the stale bytes.
        return Value(text.substr(0, length));
    }
    return Value();
  }
};

// Needs c.kind and c.isUnsigned set beforehand. The bind keeps addresses inside c, so c must not
// move while rows are fetched.
void bindColumn(Column& c, MYSQL_BIND& b, const MYSQL_FIELD& field) {
  b.is_null = &c.isNull;
  b.error = &c.truncated;
  b.length = &c.length;
  switch (c.kind) {
    case ColumnKind::Int:
      b.buffer_type = MYSQL_TYPE_LONGLONG;
      b.buffer = &c.integer;
      b.is_unsigned = c.isUnsigned;
      break;
    case ColumnKind::Float:
      b.buffer_type = MYSQL_TYPE_FLOAT;
      b.buffer = &c.single;
      break;
    case ColumnKind::Double:
      b.buffer_type = MYSQL_TYPE_DOUBLE;
      b.buffer = &c.number;
      break;
    case ColumnKind::Time:
      b.buffer_type = MYSQL_TYPE_DATETIME;
      b.buffer = &c.time;
      break;
    case ColumnKind::Text:
      // max_length was filled by storing the result, so one buffer fits every row.
      c.text.resize(field.max_length > 0 ? field.max_length : 1);
      b.buffer_type = MYSQL_TYPE_STRING;
      b.buffer = c.text.data();
      b.buffer_length = c.text.size();
      break;
  }
}

}  // namespace

// A failed mysql_stmt_init leaves stmt_ null, which prepare reports.
Statement::Statement(Connection& connection) : connection_(connection), stmt_(mysql_stmt_init(connection.db_)) {}

Statement::~Statement() {
  if (stmt_) mysql_stmt_close(stmt_);
}

// Both conditions are needed for a rerun: a syntax error in prepare comes before running but
// leaves the link up, so failedBeforeRunning_ stays false and withRetry returns the error.
Error Statement::fail(bool beforeRunning) {
  if (!stmt_) return connection_.lastError(beforeRunning);
  unsigned code = mysql_stmt_errno(stmt_);
  connection_.lastErrorCode_ = code;
  connection_.broken_ = isConnectionLost(code);
  connection_.failedBeforeRunning_ = beforeRunning && connection_.broken_;
  return describeError(code, mysql_stmt_sqlstate(stmt_), mysql_stmt_error(stmt_));
}

Status Statement::prepare(std::string_view sql) {
  if (!stmt_ || mysql_stmt_prepare(stmt_, sql.data(), sql.size()) != 0) return std::unexpected(fail(true));
  my_bool updateMaxLength = 1;
  // Makes mysql_stmt_store_result compute max_length, from which bindColumn sizes text buffers.
  mysql_stmt_attr_set(stmt_, STMT_ATTR_UPDATE_MAX_LENGTH, &updateMaxLength);
  return {};
}

Status Statement::execute(const Args& args) {
  unsigned long expected = mysql_stmt_param_count(stmt_);
  // The library reads as many binds as the statement has parameters, so a shorter array would be
  // read past its end.
  if (expected != args.size()) {
    return vt::fail(strf("sql: expected %lu arguments, got %zu", expected, args.size()));
  }
  // Counts one execution only, so readLargeResult speaks of the latest result.
  resultBytes_ = 0;
  ParamBuffers params(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    if (auto st = bindParam(params, i, args[i]); !st) return st;
  }
  if (!args.empty() && mysql_stmt_bind_param(stmt_, params.binds.data()) != 0) return std::unexpected(fail(false));
  // A kept statement's first round trip is its execution: a link found gone before sending ran nothing.
  countStatementSent();
  // Other failures pass false, since the server may already have run the statement and a second
  // INSERT could add the row twice.
  if (mysql_stmt_execute(stmt_) != 0) return std::unexpected(fail(isGoneBeforeSending(mysql_stmt_errno(stmt_))));
  return {};
}

Result<std::vector<std::string>> Statement::fetchEach(const RowSink& onRow) {
  std::vector<std::string> names;
  MYSQL_RES* meta = mysql_stmt_result_metadata(stmt_);
  if (!meta) {
    // Null metadata has two meanings: an error, or a statement such as INSERT that returns no
    // rows, for which the names stay empty.
    if (mysql_stmt_errno(stmt_) != 0) return std::unexpected(fail(false));
    return names;
  }
  // The whole result is stored before any column is bound, because max_length is known only then.
  if (mysql_stmt_store_result(stmt_) != 0) {
    mysql_free_result(meta);
    return std::unexpected(fail(false));
  }
  unsigned n = mysql_num_fields(meta);
  MYSQL_FIELD* fields = mysql_fetch_fields(meta);
  std::vector<Column> columns(n);
  std::vector<MYSQL_BIND> binds(n);
  for (unsigned i = 0; i < n; ++i) {
    columns[i].name.assign(fields[i].name, fields[i].name_length);
    columns[i].kind = columnKind(fields[i].type);
    columns[i].isUnsigned = (fields[i].flags & UNSIGNED_FLAG) != 0;
    bindColumn(columns[i], binds[i], fields[i]);
    names.push_back(columns[i].name);
  }
  // The names, kinds and lengths needed from the metadata have been copied or used by now.
  mysql_free_result(meta);
  if (mysql_stmt_bind_result(stmt_, binds.data()) != 0) return std::unexpected(fail(false));

  std::vector<Value> cells;
  cells.reserve(n);
  while (true) {
    int rc = mysql_stmt_fetch(stmt_);
    if (rc == MYSQL_NO_DATA) break;
    if (rc == 1) return std::unexpected(fail(false));
    if (rc == MYSQL_DATA_TRUNCATED) {
      // Only text can outgrow its buffer here; read such a column again at its real length.
      for (unsigned i = 0; i < n; ++i) {
        Column& c = columns[i];
        if (!c.truncated || c.kind != ColumnKind::Text) continue;
        // With a 1-byte buffer and a 300-byte value, length is 300: the buffer grows to that and
        // the column is read again from offset 0.
        c.text.resize(c.length);
        binds[i].buffer = c.text.data();
        binds[i].buffer_length = c.text.size();
        if (mysql_stmt_fetch_column(stmt_, &binds[i], i, 0) != 0) return std::unexpected(fail(false));
      }
    }
    // The same vector serves every row, so a sink that needs the cells after its call must copy
    // them.
    cells.clear();
    for (const Column& c : columns) {
      // A row with an integer and 100 bytes of text adds 8 + 100 = 108, so the 607th such row
      // passes the 65536-byte limit.
      resultBytes_ += c.kind == ColumnKind::Text ? c.length : sizeof c.integer;
      cells.push_back(c.value());
    }
    onRow(names, cells);
    // A re-read column may have moved its buffer: bind again for the next row.
    if (rc == MYSQL_DATA_TRUNCATED && mysql_stmt_bind_result(stmt_, binds.data()) != 0) {
      return std::unexpected(fail(false));
    }
  }
  return names;
}

void Statement::finish() { mysql_stmt_free_result(stmt_); }

ExecResult Statement::execResult() const {
  return ExecResult{static_cast<int64_t>(mysql_stmt_affected_rows(stmt_)),
                    static_cast<int64_t>(mysql_stmt_insert_id(stmt_))};
}

}  // namespace vt::mysql

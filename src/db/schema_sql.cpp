#include "db/schema_sql.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

namespace vt {

namespace {

std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> splitOn(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t pos = s.find(sep, start);
    out.push_back(s.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
    if (pos == std::string_view::npos) return out;
    start = pos + 1;
  }
}

int64_t leadingInteger(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  int64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return ec == std::errc() ? value : 0;
}

}  // namespace

Status execSchemaSQL(Database& db, std::string_view text) {
  text = trimSpace(text);
  if (text.empty()) return {};
  std::string kept;
  bool first = true;
  for (std::string_view line : splitOn(text, '\n')) {
    if (trimSpace(line).starts_with("--")) continue;
    if (!first) kept += '\n';
    kept += line;
    first = false;
  }
  auto pool = db.GetDB();
  if (!pool) return fail("无底层连接");
  for (std::string_view piece : splitOn(trimSpace(kept), ';')) {
    if (trimSpace(piece).empty()) continue;
    if (auto r = pool->exec(piece); !r) return std::unexpected(r.error());
  }
  return {};
}

int64_t schemaCount(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Int: return v.asInt();
    case Value::Kind::Double: {
      double d = std::trunc(v.asDouble());
      return std::isfinite(d) && std::fabs(d) < 9.2e18 ? static_cast<int64_t>(d) : 0;
    }
    case Value::Kind::String: return leadingInteger(v.asString());
    case Value::Kind::Null: return 0;
    default: return leadingInteger(v.print());
  }
}

Result<int64_t> countTablesNamed(SqlRunner& db, std::string_view table) {
  auto v = db.GetOnePrepared(
      "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = DATABASE() AND table_name = ?",
      {Value(table)});
  if (!v) return std::unexpected(v.error());
  return schemaCount(*v);
}

}  // namespace vt

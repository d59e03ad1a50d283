#include "services/listing/sql_helpers.h"

#include "db/convert.h"

namespace vt {

std::string lookupOne(SqlRunner* db, std::string_view sql, const SqlArgs& args) {
  if (!db) return "0";
  auto row = db->GetRowPrepared(sql, args);
  if (!row || !*row || (*row)->empty()) return "0";
  return toString((*row)->begin()->second);
}

std::string sqlPlaceholders(std::span<const int64_t> ids) {
  std::string out;
  for (size_t i = 0; i < ids.size(); ++i) out += i == 0 ? "?" : ",?";
  return out;
}

std::string browseEscapeLike(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace vt

#include "services/tags/tag_views.h"

#include <optional>
#include <set>
#include <vector>

#include "db/convert.h"
#include "platform/base/utf8.h"
#include "services/item_files/row_field.h"
#include "services/listing/sql_helpers.h"
#include "services/tags/tag_parse.h"

namespace vt {

namespace {

bool keptInPathSegment(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-': case '_': case '.': case '~': case '$': case '&': case '+': case ',': case ':': case ';': case '=':
    case '@':
      return true;
    default:
      return false;
  }
}

SqlArgs idArgs(std::span<const int64_t> ids) { return SqlArgs(ids.begin(), ids.end()); }

std::string trimmedColumn(const Row& row, std::string_view name) {
  return utf8::trimmedCopy(toString(rowField(row, name)));
}

// Rows of (owner, tag, tag_key) ordered by owner then key, or none when the statement fails.
std::optional<std::vector<Row>> tagRows(SqlRunner* db, std::string_view sqlHead, std::span<const int64_t> ids,
                                        std::string_view ownerColumn) {
  std::string sql = std::string(sqlHead) + " IN (" + sqlPlaceholders(ids) + ") ORDER BY " +
                    std::string(ownerColumn) + " ASC, tag_key ASC";
  auto rows = db->GetAllPrepared(sql, idArgs(ids));
  if (!rows) return std::nullopt;
  return std::move(*rows);
}

void addViews(std::map<int64_t, List>& out, const std::vector<Row>& rows, bool normalizeKey) {
  for (const Row& row : rows) {
    std::string key = normalizeKey ? NormalizeTagKey(toString(rowField(row, "tag_key"))) : trimmedColumn(row, "tag_key");
    if (key.empty()) continue;
    out[toInt64(rowField(row, "owner"))].push_back(
        Map{{"Tag", trimmedColumn(row, "tag")}, {"Key", key}, {"URL", tagHubPath(key)}});
  }
}

}  // namespace

std::string tagHubPath(std::string_view key) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string path = "/tag/";
  for (unsigned char c : utf8::trimSpace(key)) {
    if (keptInPathSegment(c)) {
      path += static_cast<char>(c);
    } else {
      path += '%';
      path += kHex[c >> 4];
      path += kHex[c & 0xF];
    }
  }
  return path;
}

std::map<int64_t, List> tagHubTagViews(SqlRunner* db, std::span<const int64_t> ids, TagHubKind kind) {
  std::map<int64_t, List> out;
  if (!db || ids.empty()) return out;
  if (kind == TagHubKind::Article) {
    auto rows = tagRows(db,
                        "SELECT r.article_id AS owner, g.name AS tag, g.tag_key AS tag_key FROM vt_article_tag_rel r "
                        "INNER JOIN vt_tags g ON g.id = r.tag_id WHERE r.article_id",
                        ids, "owner");
    if (rows) addViews(out, *rows, false);
    return out;
  }
  auto rows = tagRows(db,
                      "SELECT r.item_id AS owner, COALESCE(r.tag, g.name) AS tag, g.tag_key AS tag_key "
                      "FROM vt_item_tag_rel r INNER JOIN vt_tags g ON g.id = r.tag_id WHERE r.item_id",
                      ids, "owner");
  // Items without registry relations show their legacy tag rows.
  std::set<int64_t> related;
  if (rows) {
    for (const Row& row : *rows) related.insert(toInt64(rowField(row, "owner")));
    addViews(out, *rows, false);
  }
  std::vector<int64_t> legacy;
  for (int64_t id : ids) {
    if (!related.contains(id)) legacy.push_back(id);
  }
  if (legacy.empty()) return out;
  auto legacyRows =
      tagRows(db, "SELECT item_id AS owner, tag, tag_key FROM vt_item_tags WHERE item_id", legacy, "owner");
  if (legacyRows) addViews(out, *legacyRows, true);
  return out;
}

}  // namespace vt

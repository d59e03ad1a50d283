#include "catalogue/item_lists.h"

#include "catalogue/item_card.h"
#include "catalogue/row_column.h"
#include "core/config/config_store.h"
#include "db/convert.h"
#include "core/settings/site_settings.h"

namespace vt {

namespace {

List loadHomeList(SqlRunner* db, std::string_view conditions, const SqlArgs& args, bool showFilters,
                  std::string_view locale) {
  if (!db) return {};
  std::string sql = "SELECT " + std::string(kBrowseCardColumns) + " FROM " + std::string(kBrowseCardSource) +
                    " WHERE " + std::string(conditions) + " ORDER BY i.published_at DESC, i.id DESC LIMIT " +
                    std::to_string(kHomeListSize);
  auto rows = db->GetAllPrepared(sql, args);
  if (!rows) return {};
  return browseNormalizeRows(*rows, showFilters, publicThumbBase(db), locale);
}

}  // namespace

std::string publicThumbBase(SqlRunner* db) {
  auto config = GetConfig();
  std::string configured = config && config->r2 ? config->r2->publicURL : "";
  return effectiveR2PublicURL(db, configured);
}

List homeLoadFeaturedItems(SqlRunner* db, bool showFilters, std::string_view locale) {
  return loadHomeList(db, "i.status = ? AND i.is_recommend = ?", {2, 1}, showFilters, locale);
}

List homeLoadLatestItems(SqlRunner* db, bool showFilters, std::string_view locale) {
  return loadHomeList(db, "i.status = ?", {2}, showFilters, locale);
}

List browseRankingTop(SqlRunner* db, int64_t itemType, int64_t limit, std::string_view locale) {
  if (!db || (itemType != 1 && itemType != 2) || limit < 1) return {};
  auto rows = db->GetAllPrepared(
      "SELECT id, title, version, download_count, item_type, IFNULL(code_kind, 0) AS code_kind\n"
      "FROM vt_items\n"
      "WHERE status = ? AND item_type = ?\n"
      "ORDER BY download_count DESC, published_at DESC\n"
      "LIMIT ?",
      {2, itemType, limit});
  if (!rows) return {};
  List out;
  out.reserve(rows->size());
  for (const Row& row : *rows) {
    int64_t id = toInt64(column(row, "id"));
    int64_t type = toInt64(column(row, "item_type"));
    out.push_back(Map{
        {"ID", id},
        {"Title", toString(column(row, "title"))},
        {"Version", toString(column(row, "version"))},
        {"DownloadCount", toInt64(column(row, "download_count"))},
        {"ItemType", type},
        {"ItemTypeLabel", publicResourceKindLabel(type, toInt64(column(row, "code_kind")), locale)},
        {"DetailURL", itemDetailURL(id)},
    });
  }
  return out;
}

}  // namespace vt

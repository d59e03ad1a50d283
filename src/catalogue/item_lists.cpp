#include "catalogue/item_lists.h"

#include <algorithm>
#include <map>

#include "catalogue/item_card.h"
#include "catalogue/kept_cards.h"
#include "catalogue/kept_reads.h"
#include "catalogue/row_column.h"
#include "db/convert.h"
#include "core/settings/site_settings.h"
#include "stores/items/item_cards.h"

namespace vt::catalogue {

std::string publicThumbBase(SqlRunner* db, const Config* config) {
  std::string configured = config && config->r2 ? config->r2->publicURL : "";
  return effectiveR2PublicURL(db, configured);
}

Result<HomeLists> homeLoadLists(SqlRunner* db, bool showFilters, std::string_view thumbBase, std::string_view locale,
                                std::string_view refSecret) {
  // Which items stand in the lists is read afresh (so an outage answers as on every page); their
  // cards come from the kept card rows like every list's.
  auto ids = stores::newestPublishedIDs(*db, kHomeListSize);
  if (!ids) return std::unexpected(ids.error());
  std::vector<int64_t> shown = ids->recommended;
  for (int64_t id : ids->all) {
    if (std::ranges::find(shown, id) == shown.end()) shown.push_back(id);
  }
  auto rows = keptCardsByIDs(*db, shown);
  if (!rows) return std::unexpected(rows.error());
  std::map<int64_t, const Row*> byID;
  for (const Row& row : *rows) byID.emplace(toInt64(column(row, "id")), &row);
  auto cards = [&](const std::vector<int64_t>& listed) {
    List out;
    for (int64_t id : listed) {
      if (auto it = byID.find(id); it != byID.end()) {
        out.push_back(browseNormalizeRow(*it->second, showFilters, thumbBase, locale, refSecret));
      }
    }
    return out;
  };
  return HomeLists{.featured = cards(ids->recommended), .latest = cards(ids->all)};
}

Result<List> browseRankingTop(SqlRunner* db, int64_t itemType, int64_t limit, std::string_view locale,
                              std::string_view refSecret) {
  if ((itemType != 1 && itemType != 2) || limit < 1) return List{};
  static KeptReads<std::vector<stores::ItemSummary>> kept(16, KeptFollows::CatalogueAndCounters);
  auto ranked = kept.getOrError(std::to_string(itemType) + ":" + std::to_string(limit),
                                [&] { return stores::mostDownloadedPublished(*db, itemType, limit); });
  if (!ranked) return std::unexpected(ranked.error());
  List out;
  out.reserve(ranked->size());
  for (const stores::ItemSummary& item : *ranked) {
    out.push_back(Map{
        {"ID", item.id},
        {"Title", item.title},
        {"Version", item.version},
        {"DownloadCount", item.downloadCount},
        {"ItemType", item.itemType},
        {"ItemTypeLabel", publicResourceKindLabel(item.itemType, item.codeKind, locale)},
        {"DetailURL", itemDetailURL(item.id, refSecret)},
    });
  }
  return out;
}

}  // namespace vt::catalogue

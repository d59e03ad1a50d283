#include "catalogue/item_lists.h"

#include "catalogue/item_card.h"
#include "catalogue/kept_reads.h"
#include "db/convert.h"
#include "core/settings/site_settings.h"
#include "stores/items/item_cards.h"

namespace vt::catalogue {

namespace {

Result<List> homeCards(SqlRunner* db, bool recommendedOnly, bool showFilters, std::string_view thumbBase,
                       std::string_view locale) {
  auto rows = stores::newestPublishedCards(*db, recommendedOnly, kHomeListSize);
  if (!rows) return std::unexpected(rows.error());
  return browseNormalizeRows(*rows, showFilters, thumbBase, locale);
}

}  // namespace

std::string publicThumbBase(SqlRunner* db, const Config* config) {
  std::string configured = config && config->r2 ? config->r2->publicURL : "";
  return effectiveR2PublicURL(db, configured);
}

Result<List> homeLoadFeaturedItems(SqlRunner* db, bool showFilters, std::string_view thumbBase,
                                   std::string_view locale) {
  return homeCards(db, true, showFilters, thumbBase, locale);
}

Result<List> homeLoadLatestItems(SqlRunner* db, bool showFilters, std::string_view thumbBase, std::string_view locale) {
  return homeCards(db, false, showFilters, thumbBase, locale);
}

Result<List> browseRankingTop(SqlRunner* db, int64_t itemType, int64_t limit, std::string_view locale) {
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
        {"DetailURL", itemDetailURL(item.id)},
    });
  }
  return out;
}

}  // namespace vt::catalogue

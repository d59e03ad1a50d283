/*
 * Supplies the home page's two card lists and the download rankings. The home lists read fresh
 * ids, fetch the cards for both lists in one call, and then lay them out in the order of the ids.
 * The rankings are kept at two levels: the rows per item type and limit, and inside them the
 * finished entries per locale and reference secret. A change to items or their counters therefore
 * renews both levels together.
 */
#include "catalogue/item_lists.h"

#include <algorithm>
#include <map>
#include <memory>

#include "catalogue/item_card.h"
#include "catalogue/kept_cards.h"
#include "catalogue/kept_views.h"
#include "core/settings/site_settings.h"
#include "db/kept/kept_reads.h"
#include "db/kept/kept_values.h"
#include "stores/items/item_cards.h"

namespace vt::catalogue {

using namespace vt::db;
using namespace vt::core;

namespace {

using Ranking = std::vector<stores::ItemSummary>;

// The entries made from a ranking are kept with it, per locale and secret; it orders by and shows
// the download figures.
struct KeptRankings {
  explicit KeptRankings(KeptValues& kept)
      : reads(kept.changes(), 16, groups(ChangeGroup::Items, ChangeGroup::ItemCounters),
              kept.offPathReads(KeptKind::Rankings)) {}
  KeptReads<std::shared_ptr<const KeptWithViews<Ranking>>> reads;
};

}  // namespace

std::string publicThumbBase(SqlRunner& db, const Config* config) {
  // A missing configuration, or one without an object store section, counts as an empty configured
  // address; effectiveR2PublicURL makes the final choice.
  std::string configured = config && config->r2 ? config->r2->publicURL : "";
  return effectiveR2PublicURL(db, configured);
}

Result<HomeLists> homeLoadLists(SqlRunner& db, bool showFilters, std::string_view thumbBase, std::string_view locale,
                                std::string_view refSecret) {
  // Which items stand in the lists is read afresh (so an outage answers as on every page); their
  // cards come from the kept card rows like every list's.
  auto ids = stores::newestPublishedIDs(db, kHomeListSize);
  if (!ids) return std::unexpected(ids.error());
  // The two lists may overlap, so the ids are merged without repeats before the cards are fetched.
  // Recommended 9, 4 and newest 9, 8, 7 give 9, 4, 8, 7. With small lists a linear search is
  // enough.
  std::vector<int64_t> shown = ids->recommended;
  for (int64_t id : ids->all) {
    if (std::ranges::find(shown, id) == shown.end()) shown.push_back(id);
  }
  auto kept = keptCardsByIDs(db, shown);
  if (!kept) return std::unexpected(kept.error());
  // The map holds bare pointers into the cards owned by kept, so kept must stay alive and
  // unchanged until both lists are built.
  std::map<int64_t, const KeptCard*> byID;
  for (const KeptCardPtr& card : *kept) byID.emplace(card->record().id, card.get());
  const CardLook look(showFilters, thumbBase, locale, refSecret);
  auto cards = [&](const std::vector<int64_t>& listed) {
    List out;
    for (int64_t id : listed) {
      // An id whose card did not come back is skipped, so a list can be shorter than its ids but
      // keeps their order.
      if (auto it = byID.find(id); it != byID.end()) out.push_back(it->second->card(look));
    }
    return out;
  };
  return HomeLists{.featured = cards(ids->recommended), .latest = cards(ids->all)};
}

Result<List> browseRankingTop(SqlRunner& db, int64_t itemType, int64_t limit, std::string_view locale,
                              std::string_view refSecret) {
  // Other types and limits below 1 give an empty list, not an error, and reach neither the
  // database nor the kept rankings.
  if ((itemType != 1 && itemType != 2) || limit < 1) return List{};
  auto read = [&db, itemType, limit] { return withViews(stores::mostDownloadedPublished(db, itemType, limit)); };
  KeptRankings* kept = keptOf<KeptRankings>(db);
  // Type 2 with limit 10 is kept under "2:10". Locale and secret are left out because the rows do
  // not depend on them.
  auto ranked = kept ? kept->reads.getOrError(std::to_string(itemType) + ":" + std::to_string(limit), read) : read();
  if (!ranked) return std::unexpected(ranked.error());
  // This refers into the shared ranking, which ranked keeps alive while the entries are made.
  const Ranking& items = (*ranked)->read;
  // The labels depend on the locale and the links on the secret, so both belong in this key. The
  // line break separates them so that the two parts cannot run together. Anything else that comes
  // to affect an entry has to be added here.
  std::string lookKey(locale);
  lookKey.append(1, '\n').append(refSecret);
  return (*ranked)
      ->views
      .get(lookKey,
           [&] {
             List out;
             out.reserve(items.size());
             for (const stores::ItemSummary& item : items) {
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
             return Value(std::move(out));
           })
      .asList();
}

}  // namespace vt::catalogue

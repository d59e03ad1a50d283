/*
 * Supplies the tag hub in two stages. The load functions return a tag's total and its newest
 * entries with empty cards, taken from a keeper when the database has one and read directly
 * otherwise. The fill functions later take pointers to the entries being shown, fetch their
 * records by id in one batch and write each card, with its tags, back through the pointer. Since
 * the kept lists hold ids and times, a record may be gone by the time its card is wanted.
 */
#include "catalogue/tag_hub_entries.h"

#include <map>

#include "catalogue/item_card.h"
#include "catalogue/kept_cards.h"
#include "db/kept/kept_reads.h"
#include "db/kept/kept_values.h"
#include "services/records/article_records.h"
#include "services/tags/tag_views.h"
#include "stores/articles/article_reads.h"
#include "stores/items/item_cards.h"

namespace vt::catalogue {

using namespace vt::db;
using namespace vt::services;

namespace {

// A tag's newest items and articles and their counts. The counts cover every member, so a
// change of any item (or article) renews them.
struct KeptHubEntries {
  // Items and articles are kept apart, each watching its own change group plus the tags. Changing
  // an article thus leaves the item lists alone, while a tag change reaches both.
  explicit KeptHubEntries(KeptValues& kept)
      : items(kept.changes(), 64, groups(ChangeGroup::Items, ChangeGroup::Tags),
              kept.offPathReads(KeptKind::TagHubItems)),
        articles(kept.changes(), 64, groups(ChangeGroup::Articles, ChangeGroup::Tags),
                 kept.offPathReads(KeptKind::TagHubArticles)) {}
  KeptReads<TagHubList> items, articles;
};

std::vector<int64_t> idsOf(std::span<TagHubEntry*> entries) {
  std::vector<int64_t> ids;
  ids.reserve(entries.size());
  for (const TagHubEntry* e : entries) ids.push_back(e->id);
  return ids;
}

// Moves the list out of the map, so ask once per id. An id without tags gives an empty list and
// adds nothing to the map.
List tagsOf(std::map<int64_t, List>& views, int64_t id) {
  auto it = views.find(id);
  return it == views.end() ? List{} : std::move(it->second);
}

}  // namespace

Result<TagHubList> tagHubLoadItemEntries(SqlRunner& db, std::string_view tagKey) {
  // Both statements read every item of the tag: kept between requests.
  auto read = [&db, key = std::string(tagKey)]() -> Result<TagHubList> {
    // The total needs its own statement because the list is cut at kTagHubListLimit: 350 matching
    // items give total 350 and 200 entries. If either statement fails, the error is returned and
    // no partial list.
    TagHubList list;
    auto total = stores::countPublishedItemsWithTag(db, key);
    if (!total) return std::unexpected(total.error());
    list.total = *total;
    auto items = stores::newestPublishedItemsWithTag(db, key, kTagHubListLimit);
    if (!items) return std::unexpected(items.error());
    for (const stores::DatedItem& item : *items) {
      list.entries.push_back(TagHubEntry{"item", item.id, item.publishedAt, {}});
    }
    return list;
  };
  KeptHubEntries* kept = keptOf<KeptHubEntries>(db);
  // Kept under the tag key. Without a keeper the same read runs on each call, so the result has
  // the same form either way.
  return kept ? kept->items.getOrError(std::string(tagKey), read) : read();
}

Result<TagHubList> tagHubLoadArticleEntries(SqlRunner& db, std::string_view tagKey) {
  // Both statements read every published article: kept like the items' entries.
  auto read = [&db, key = std::string(tagKey)]() -> Result<TagHubList> {
    TagHubList list;
    auto total = stores::countPublicArticles(db, {.tagKey = key});
    if (!total) return std::unexpected(total.error());
    list.total = *total;
    auto articles = stores::listTaggedArticles(db, key, kTagHubListLimit);
    if (!articles) return std::unexpected(articles.error());
    for (const stores::ArticleEntry& entry : *articles) {
      list.entries.push_back(TagHubEntry{"article", entry.article.id, entry.article.publishedAt, {}});
    }
    return list;
  };
  KeptHubEntries* kept = keptOf<KeptHubEntries>(db);
  return kept ? kept->articles.getOrError(std::string(tagKey), read) : read();
}

Status tagHubFillItemCards(SqlRunner& db, std::span<TagHubEntry*> entries, bool showFilters,
                           std::string_view publicBase, std::string_view locale, std::string_view refSecret) {
  // Happens whenever the page holds articles alone; no statement is run for an empty id list.
  if (entries.empty()) return {};
  std::vector<int64_t> ids = idsOf(entries);
  auto cards = keptCardsByIDs(db, ids);
  if (!cards) return std::unexpected(cards.error());
  std::map<int64_t, const KeptCard*> byID;
  // Borrows pointers from cards, which must outlive the loop below. The map is needed because
  // cards are matched to entries by id, without relying on the order or number of the rows
  // returned.
  for (const KeptCardPtr& card : *cards) byID.emplace(card->record().id, card.get());
  const CardLook look(showFilters, publicBase, locale, refSecret);
  auto views = tagHubTagViews(db, ids, TagHubKind::Item);
  for (TagHubEntry* e : entries) {
    auto found = byID.find(e->id);
    // The record is no longer there. The empty card is the sign by which tagHubPageView leaves the
    // entry out, so this is not an error.
    if (found == byID.end()) continue;
    e->card = found->second->card(look).asMap();
    // Replaces any Tags the card already has with the hub's own.
    e->card.insert_or_assign("Tags", tagsOf(views, e->id));
  }
  return {};
}

Status tagHubFillArticleCards(SqlRunner& db, std::span<TagHubEntry*> entries, std::string_view publicBase,
                              std::string_view refSecret) {
  if (entries.empty()) return {};
  std::vector<int64_t> ids = idsOf(entries);
  auto articles = stores::listArticlesByIDs(db, ids);
  if (!articles) return std::unexpected(articles.error());
  std::map<int64_t, const stores::ArticleEntry*> byID;
  // Points into articles, so that list must stay unchanged until the cards are built.
  for (const stores::ArticleEntry& entry : *articles) byID.emplace(entry.article.id, &entry);
  auto views = tagHubTagViews(db, ids, TagHubKind::Article);
  for (TagHubEntry* e : entries) {
    auto found = byID.find(e->id);
    if (found == byID.end()) continue;
    e->card = articleCardData(*found->second, publicBase, refSecret);
    e->card.insert_or_assign("Tags", tagsOf(views, e->id));
  }
  return {};
}

}  // namespace vt::catalogue

/*
 * Builds the lists of the item page. Screenshots, dictionary links and tag links are made on each
 * call, while comments and related items go through a kept store when keptOf finds one and are
 * read directly when it does not. Views made through views.get are shared between visitors, so
 * nothing about a single visitor may be put in them. itemCommentViews therefore lays the votes
 * over copies afterwards.
 */
#include "catalogue/item_view_sections.h"

#include <algorithm>
#include <map>

#include "catalogue/dict_names.h"
#include "catalogue/item_card.h"
#include "catalogue/item_view_data.h"
#include "catalogue/kept_views.h"
#include "catalogue/query_links.h"
#include "catalogue/votes.h"
#include "core/masks/masks.h"
#include "db/kept/kept_reads.h"
#include "db/kept/kept_values.h"
#include "platform/base/utf8.h"
#include "services/downloads/download_rows.h"
#include "services/tags/tag_parse.h"
#include "services/tags/tag_views.h"
#include "stores/comments/comment_lists.h"
#include "stores/items/item_cards.h"
#include "stores/items/item_screenshots.h"
#include "stores/votes/vote_rows.h"

namespace vt::catalogue {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

using Related = std::vector<stores::ItemSummary>;

// The item page's costliest statement: kept per item, with its entries made per locale and
// secret. The list is ordered by and shows the download figures.
struct KeptRelated {
  explicit KeptRelated(KeptValues& kept)
      : reads(kept.changes(), 4096, groups(ChangeGroup::Items, ChangeGroup::ItemCounters, ChangeGroup::Dicts),
              kept.offPathReads(KeptKind::RelatedItems)) {}
  KeptReads<std::shared_ptr<const KeptWithViews<Related>>> reads;
};

// An item page's comments by the item's id with their views, renewed when comments or their
// authors' names change.
struct KeptComments {
  explicit KeptComments(KeptValues& kept)
      : reads(kept.changes(), 4096, groups(ChangeGroup::Comments, ChangeGroup::Users),
              kept.offPathReads(KeptKind::ItemComments)) {}
  KeptReads<ItemComments> reads;
};

// This view is shared, so both vote flags start as false and itemCommentViews replaces them for a
// viewer who voted. The name is masked before the view is kept, and a score of -3 is shown as 0.
Value commentView(const stores::ItemCommentEntry& c) {
  return Map{
      {"ID", c.id},
      {"Content", utf8::trimmedCopy(c.content)},
      {"Created", c.createdAt},
      {"Username", MaskLoginDisplay(utf8::trimmedCopy(c.username))},
      {"BehaviorDisplay", std::max<int64_t>(c.behaviorScore, 0)},
      {"CommentLiked", false},
      {"CommentDisliked", false},
  };
}

}  // namespace

Result<List> itemScreens(SqlRunner& db, int64_t itemID, std::string_view publicBase) {
  List out;
  // Without a base no URL can be formed, so the query is skipped.
  if (publicBase.empty()) return out;
  auto shots = stores::itemScreenshots(db, itemID);
  if (!shots) return std::unexpected(shots.error());
  for (const stores::ItemScreenshot& shot : *shots) {
    if (!downloads::fileReadyAsStored(shot.fileStatus)) continue;
    std::string key = shot.objectKey;
    // Strips leading slashes, since the next line adds one: "//shots/a.png" becomes "shots/a.png".
    // For an empty key or one of slashes alone the search returns npos, and the min limits the
    // erase to the key's length.
    key.erase(0, std::min(key.size(), key.find_first_not_of('/')));
    out.push_back(Map{{"URL", std::string(publicBase) + "/" + key}});
  }
  return out;
}

List itemDictLinks(const std::vector<stores::DictEntry>& entries, std::string_view filterKey, std::string_view locale) {
  List out;
  for (const stores::DictEntry& entry : entries) {
    std::string name = dictDisplayName(entry, locale);
    // A link without a name would have no text to show, so the entry is left out.
    if (name.empty()) continue;
    out.push_back(Map{{"Name", name}, {"URL", browseFilterQueryLink(filterKey, utf8::trimmedCopy(entry.fields.slug))}});
  }
  return out;
}

List itemTagLinks(const std::vector<stores::TagLabel>& tags, const std::set<std::string>& enabledKeys) {
  List out;
  for (const stores::TagLabel& t : tags) {
    // The normalized key is used for the lookup, the Key value and the hub path, so enabledKeys
    // has to hold keys in the same normalized form.
    std::string key = NormalizeTagKey(t.key);
    if (key.empty()) continue;
    std::string tag = utf8::trimmedCopy(t.tag);
    std::string url = enabledKeys.contains(key) ? tagHubPath(key) : std::string();
    // A blank label falls back to the key, so the link still has a text.
    out.push_back(Map{{"Tag", tag.empty() ? key : tag}, {"Key", key}, {"URL", std::move(url)}});
  }
  return out;
}

Result<ItemComments> itemComments(SqlRunner& db, int64_t itemID) {
  // The same read serves both paths, so callers get the same type whether or not a kept store
  // exists.
  auto read = [&db, itemID] { return withViews(stores::readItemPageComments(db, itemID)); };
  KeptComments* kept = keptOf<KeptComments>(db);
  return kept ? kept->reads.getOrError(std::to_string(itemID), read) : read();
}

Value itemCommentViews(const ItemComments& comments, const std::map<int64_t, stores::VoteFlags>& votes) {
  // Made once per kept list; a viewer's votes change copies of the comments they are on.
  Value shown = comments->views.get("", [&] {
    List out;
    for (const stores::ItemCommentEntry& c : comments->read) out.push_back(commentView(c));
    return Value(std::move(out));
  });
  // A viewer with no votes on these comments gets the kept views as they are, with no per-comment
  // copies.
  if (votes.empty()) return shown;
  List marked = shown.asList();
  for (Value& view : marked) {
    auto voted = votes.find(view["ID"].asInt());
    if (voted == votes.end()) continue;
    // Changes a copy, because the kept Map also serves other visitors. With comments 4, 5 and 6
    // and a vote on 5, only the entry for 5 is replaced.
    Map copy = view.asMap();
    copy.insert_or_assign("CommentLiked", voted->second.liked);
    copy.insert_or_assign("CommentDisliked", voted->second.disliked);
    view = std::move(copy);
  }
  return marked;
}

Result<List> itemRelated(SqlRunner& db, const stores::ItemRecord& item, std::string_view locale,
                         std::string_view refSecret) {
  const int64_t itemID = item.id;
  const int64_t langID = item.mainLangID;
  auto read = [&db, itemID, langID] { return withViews(stores::relatedPublished(db, itemID, langID)); };
  KeptRelated* kept = keptOf<KeptRelated>(db);
  // The statement depends on both ids, so both are in the key: item 12 with main language 3 is
  // kept under "12:3", and a changed main language leads to a different entry.
  auto related = kept ? kept->reads.getOrError(std::to_string(itemID) + ':' + std::to_string(langID), read) : read();
  if (!related) return std::unexpected(related.error());
  // Labels depend on the locale and links on the secret, so the views are kept per pair. The line
  // break between them stops two different pairs from joining into the same key, as "a" with "bc"
  // and "ab" with "c" would.
  std::string lookKey(locale);
  lookKey.append(1, '\n').append(refSecret);
  return (*related)
      ->views
      .get(lookKey,
           [&] {
             List out;
             for (const stores::ItemSummary& r : (*related)->read) {
               out.push_back(Map{
                   {"Title", r.title},
                   {"Version", r.version},
                   {"DetailURL", itemDetailURL(r.id, refSecret)},
                   {"ItemTypeLabel", publicResourceKindLabel(r.itemType, r.codeKind, locale)},
                   {"DownloadCount", r.downloadCount},
               });
             }
             return Value(std::move(out));
           })
      .asList();
}

}  // namespace vt::catalogue

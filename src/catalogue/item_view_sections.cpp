#include "catalogue/item_view_sections.h"

#include <algorithm>

#include "catalogue/dict_names.h"
#include "catalogue/item_card.h"
#include "catalogue/item_view_data.h"
#include "catalogue/query_links.h"
#include "catalogue/row_column.h"
#include "services/tags/tag_views.h"
#include "catalogue/votes.h"
#include "db/convert.h"
#include "core/masks/masks.h"
#include "platform/base/utf8.h"
#include "services/downloads/download_rows.h"
#include "services/tags/tag_parse.h"
#include "stores/items/item_cards.h"
#include "stores/items/item_screenshots.h"

namespace vt {

namespace {

std::string trimmedText(const Value& v) { return utf8::trimmedCopy(toString(v)); }

std::vector<Row> allRows(SqlRunner* db, const std::string& sql, const SqlArgs& args) {
  if (!db) return {};
  auto rows = db->GetAllPrepared(sql, args);
  return rows ? std::move(*rows) : std::vector<Row>{};
}

}  // namespace

Result<List> itemScreens(SqlRunner* db, int64_t itemID, std::string_view publicBase) {
  List out;
  if (publicBase.empty()) return out;
  auto shots = stores::itemScreenshots(*db, itemID);
  if (!shots) return std::unexpected(shots.error());
  for (const stores::ItemScreenshot& shot : *shots) {
    if (!downloads::fileReadyAsStored(shot.fileStatus)) continue;
    std::string key = shot.objectKey;
    key.erase(0, std::min(key.size(), key.find_first_not_of('/')));
    out.push_back(Map{{"URL", std::string(publicBase) + "/" + key}});
  }
  return out;
}

List itemDictLinks(const std::vector<Row>& entries, std::string_view filterKey, std::string_view locale) {
  List out;
  for (const Row& r : entries) {
    std::string name = dictDisplayName(r, locale);
    if (name.empty()) continue;
    out.push_back(Map{{"Name", name}, {"URL", browseFilterQueryLink(filterKey, trimmedText(column(r, "slug")))}});
  }
  return out;
}

List itemTagLinks(SqlRunner* db, int64_t itemID) {
  List out;
  for (const Row& r : allRows(db, "SELECT tag, tag_key FROM vt_item_tags WHERE item_id = ? ORDER BY tag_key ASC", {itemID})) {
    std::string key = NormalizeTagKey(toString(column(r, "tag_key")));
    if (key.empty()) continue;
    std::string tag = trimmedText(column(r, "tag"));
    out.push_back(Map{{"Tag", tag.empty() ? key : tag}, {"Key", key}, {"URL", tagHubPath(key)}});
  }
  return out;
}

List itemVisibleComments(SqlRunner* db, int64_t itemID, const std::optional<SessionUser>& viewer,
                         std::string_view guestKey) {
  List out;
  for (const Row& r : allRows(db,
                              "SELECT c.id, c.content, c.created_at, c.behavior_score, u.username "
                              "FROM vt_item_comments c LEFT JOIN vt_users u ON u.id = c.user_id "
                              "WHERE c.item_id = ? AND c.status = 1 "
                              "ORDER BY GREATEST(COALESCE(c.behavior_score, 0), 0) DESC, c.created_at DESC, c.id DESC "
                              "LIMIT 30",
                              {itemID})) {
    int64_t id = toInt64(column(r, "id"));
    VoteFlags votes;
    if (viewer) {
      votes = userCommentVoteFlags(db, viewer->ID, id);
    } else if (!utf8::trimSpace(guestKey).empty()) {
      votes = guestCommentVoteFlags(db, guestKey, id);
    }
    out.push_back(Map{
        {"ID", id},
        {"Content", trimmedText(column(r, "content"))},
        {"Created", toInt64(column(r, "created_at"))},
        {"Username", MaskLoginDisplay(trimmedText(column(r, "username")))},
        {"BehaviorDisplay", std::max<int64_t>(toInt64(column(r, "behavior_score")), 0)},
        {"CommentLiked", votes.liked},
        {"CommentDisliked", votes.disliked},
    });
  }
  return out;
}

Result<List> itemRelated(SqlRunner* db, const Row& item, std::string_view locale) {
  auto related = stores::relatedPublished(*db, toInt64(column(item, "id")), toInt64(column(item, "main_lang_id")));
  if (!related) return std::unexpected(related.error());
  List out;
  for (const stores::ItemSummary& r : *related) {
    out.push_back(Map{
        {"Title", r.title},
        {"Version", r.version},
        {"DetailURL", itemDetailURL(r.id)},
        {"ItemTypeLabel", publicResourceKindLabel(r.itemType, r.codeKind, locale)},
        {"DownloadCount", r.downloadCount},
    });
  }
  return out;
}

}  // namespace vt

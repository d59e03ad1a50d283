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

namespace vt {

namespace {

std::string trimmedText(const Value& v) { return utf8::trimmedCopy(toString(v)); }

std::vector<Row> allRows(SqlRunner* db, const std::string& sql, const SqlArgs& args) {
  if (!db) return {};
  auto rows = db->GetAllPrepared(sql, args);
  return rows ? std::move(*rows) : std::vector<Row>{};
}

}  // namespace

List itemScreens(SqlRunner* db, int64_t itemID, std::string_view publicBase) {
  List out;
  if (publicBase.empty()) return out;
  for (const Row& r : allRows(db,
                              "SELECT f.object_key, f.status FROM vt_item_screenshots s "
                              "LEFT JOIN vt_item_files f ON f.id = s.file_id WHERE s.item_id = ? "
                              "ORDER BY s.sort_order ASC, s.id ASC",
                              {itemID})) {
    if (!downloads::fileReadyAsStored(column(r, "status"))) continue;
    std::string key = toString(column(r, "object_key"));
    key.erase(0, std::min(key.size(), key.find_first_not_of('/')));
    out.push_back(Map{{"URL", std::string(publicBase) + "/" + key}});
  }
  return out;
}

List itemDictLinks(SqlRunner* db, int64_t itemID, const ItemDictRelation& relation, std::string_view locale) {
  List out;
  std::string sql = std::string("SELECT d.name_zh, ") + (relation.hasEnglishName ? "d.name_en, " : "") + "d.slug FROM " +
                    std::string(relation.relationTable) + " r INNER JOIN " + std::string(relation.dictTable) +
                    " d ON d.id = r." + std::string(relation.relationColumn) +
                    " AND d.status = 1 WHERE r.item_id = ? ORDER BY d.sort_order ASC, d.id ASC";
  for (const Row& r : allRows(db, sql, {itemID})) {
    std::string name = dictDisplayName(r, locale);
    if (name.empty()) continue;
    out.push_back(Map{{"Name", name}, {"URL", browseFilterQueryLink(relation.filterKey, trimmedText(column(r, "slug")))}});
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

List itemRelated(SqlRunner* db, const Row& item, std::string_view locale) {
  List out;
  int64_t itemID = toInt64(column(item, "id"));
  int64_t langID = toInt64(column(item, "main_lang_id"));
  for (const Row& r : allRows(db,
                              // The best 8 of each branch, then the best 8 of both. The
                              // language branch reads its index; the category branch walks
                              // the download order and stops at 8 matches (a semi-join
                              // would first collect every member of the item's categories).
                              "SET STATEMENT optimizer_switch='semijoin=off,materialization=off' FOR "
                              "SELECT i.id, i.title, i.version, i.item_type, i.code_kind, i.download_count "
                              "FROM vt_items i INNER JOIN ("
                              "(SELECT l.id FROM vt_items l WHERE ? > 0 AND l.status = 2 AND l.main_lang_id = ? "
                              "AND l.id <> ? ORDER BY l.download_count DESC, l.published_at DESC, l.id DESC LIMIT 8) "
                              "UNION (SELECT c.id FROM vt_items c WHERE c.status = 2 AND c.id <> ? AND EXISTS ("
                              "SELECT 1 FROM vt_item_categories b INNER JOIN vt_item_categories a "
                              "ON a.category_id = b.category_id AND a.item_id = ? WHERE b.item_id = c.id) "
                              "ORDER BY c.download_count DESC, c.published_at DESC, c.id DESC LIMIT 8)"
                              ") r ON r.id = i.id "
                              "ORDER BY i.download_count DESC, i.published_at DESC, i.id DESC LIMIT 8",
                              {langID, langID, itemID, itemID, itemID})) {
    int64_t id = toInt64(column(r, "id"));
    out.push_back(Map{
        {"Title", toString(column(r, "title"))},
        {"Version", toString(column(r, "version"))},
        {"DetailURL", itemDetailURL(id)},
        {"ItemTypeLabel",
         publicResourceKindLabel(toInt64(column(r, "item_type")), toInt64(column(r, "code_kind")), locale)},
        {"DownloadCount", toInt64(column(r, "download_count"))},
    });
  }
  return out;
}

}  // namespace vt

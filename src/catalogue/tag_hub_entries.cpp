#include "catalogue/tag_hub_entries.h"

#include <map>

#include "catalogue/item_card.h"
#include "catalogue/row_column.h"
#include "services/listing/sql_helpers.h"
#include "services/tags/tag_views.h"
#include "db/convert.h"
#include "core/refs/public_ref.h"
#include "services/storage/r2_public_url.h"
#include "stores/items/item_cards.h"

namespace vt {

namespace {

// The relation joins stop at one row per record: a record relates to a tag once, and tag keys
// are unique.
constexpr std::string_view kArticleSource =
    "vt_articles a INNER JOIN vt_article_tag_rel r ON r.article_id = a.id "
    "INNER JOIN vt_tags g ON g.id = r.tag_id AND g.status = 1 AND g.tag_key = ? WHERE a.status = 2";

TagHubList loadEntries(SqlRunner* db, std::string_view tagKey, std::string_view source, std::string_view alias,
                       std::string_view ctype) {
  TagHubList list;
  if (!db) return list;
  const std::string from(source), a(alias);
  list.total = toInt64(Value(lookupOne(db, "SELECT COUNT(*) FROM " + from, {std::string(tagKey)})));
  auto rows = db->GetAllPrepared("SELECT " + a + ".id AS id, " + a + ".published_at AS published_at FROM " + from +
                                     " ORDER BY " + a + ".published_at DESC, " + a + ".id DESC LIMIT " +
                                     std::to_string(kTagHubListLimit),
                                 {std::string(tagKey)});
  if (!rows) return list;
  for (const Row& row : *rows) {
    list.entries.push_back(TagHubEntry{std::string(ctype), toInt64(column(row, "id")),
                                       toInt64(column(row, "published_at")), {}});
  }
  return list;
}

std::vector<int64_t> idsOf(std::span<TagHubEntry*> entries) {
  std::vector<int64_t> ids;
  ids.reserve(entries.size());
  for (const TagHubEntry* e : entries) ids.push_back(e->id);
  return ids;
}

// The rows of the ids, keyed by id.
std::map<int64_t, Row> rowsByID(SqlRunner* db, std::string_view selectFrom, std::string_view idColumn,
                                const std::vector<int64_t>& ids) {
  std::map<int64_t, Row> out;
  auto rows = db->GetAllPrepared(std::string(selectFrom) + " WHERE " + std::string(idColumn) + " IN (" +
                                     sqlPlaceholders(ids) + ")",
                                 SqlArgs(ids.begin(), ids.end()));
  if (!rows) return out;
  for (Row& row : *rows) out.emplace(toInt64(column(row, "id")), std::move(row));
  return out;
}

List tagsOf(std::map<int64_t, List>& views, int64_t id) {
  auto it = views.find(id);
  return it == views.end() ? List{} : std::move(it->second);
}

Map articleCard(const Row& row, std::string_view publicBase, List tags) {
  int64_t id = toInt64(column(row, "id"));
  auto ref = EncodePublicArticleRef(id);
  return Map{
      {"ID", id},
      {"Title", toString(column(row, "title"))},
      {"Summary", toString(column(row, "summary"))},
      {"PublishedAt", toInt64(column(row, "published_at"))},
      {"ViewCount", toInt64(column(row, "view_count"))},
      {"LikeCount", toInt64(column(row, "like_count"))},
      {"IsRecommend", toInt64(column(row, "is_recommend")) == 1},
      {"ThumbURL", buildR2PublicObjectURL(publicBase, toString(column(row, "cover_key")))},
      {"Author", toString(column(row, "username"))},
      {"DetailURL", ref ? "/article/" + *ref : "#"},
      {"Tags", std::move(tags)},
  };
}

}  // namespace

Result<TagHubList> tagHubLoadItemEntries(SqlRunner* db, std::string_view tagKey) {
  TagHubList list;
  if (!db) return list;
  auto total = stores::countPublishedItemsWithTag(*db, tagKey);
  if (!total) return std::unexpected(total.error());
  list.total = *total;
  auto items = stores::newestPublishedItemsWithTag(*db, tagKey, kTagHubListLimit);
  if (!items) return std::unexpected(items.error());
  for (const stores::TaggedItem& item : *items) list.entries.push_back(TagHubEntry{"item", item.id, item.publishedAt, {}});
  return list;
}

TagHubList tagHubLoadArticleEntries(SqlRunner* db, std::string_view tagKey) {
  return loadEntries(db, tagKey, kArticleSource, "a", "article");
}

Status tagHubFillItemCards(SqlRunner* db, std::span<TagHubEntry*> entries, bool showFilters,
                           std::string_view publicBase, std::string_view locale) {
  if (!db || entries.empty()) return {};
  std::vector<int64_t> ids = idsOf(entries);
  auto cards = stores::cardsByIDs(*db, ids);
  if (!cards) return std::unexpected(cards.error());
  std::map<int64_t, Row> rows;
  for (Row& row : *cards) rows.emplace(toInt64(column(row, "id")), std::move(row));
  auto views = tagHubTagViews(db, ids, TagHubKind::Item);
  for (TagHubEntry* e : entries) {
    auto row = rows.find(e->id);
    if (row == rows.end()) continue;
    e->card = browseNormalizeRow(row->second, showFilters, publicBase, locale);
    e->card.insert_or_assign("Tags", tagsOf(views, e->id));
  }
  return {};
}

void tagHubFillArticleCards(SqlRunner* db, std::span<TagHubEntry*> entries, std::string_view publicBase) {
  if (!db || entries.empty()) return;
  std::vector<int64_t> ids = idsOf(entries);
  auto rows = rowsByID(db,
                       "SELECT a.id, a.title, a.summary, a.published_at, a.view_count, a.like_count, a.is_recommend, "
                       "IFNULL((SELECT f.object_key FROM vt_item_files f WHERE f.id = a.cover_file_id "
                       "AND LOWER(TRIM(f.status)) = 'ready' LIMIT 1), '') AS cover_key, "
                       "IFNULL(u.username, '') AS username FROM vt_articles a LEFT JOIN vt_users u ON u.id = a.user_id",
                       "a.id", ids);
  auto views = tagHubTagViews(db, ids, TagHubKind::Article);
  for (TagHubEntry* e : entries) {
    auto row = rows.find(e->id);
    if (row != rows.end()) e->card = articleCard(row->second, publicBase, tagsOf(views, e->id));
  }
}

}  // namespace vt

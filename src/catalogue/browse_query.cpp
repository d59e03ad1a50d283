#include "catalogue/browse_query.h"

#include <algorithm>
#include <map>
#include <set>

#include "catalogue/browse_paths.h"
#include "catalogue/item_card.h"
#include "catalogue/kept_reads.h"
#include "catalogue/row_column.h"
#include "services/listing/sql_helpers.h"
#include "db/convert.h"
#include "platform/base/utf8.h"
#include "services/tags/tag_parse.h"

namespace vt {

namespace {

constexpr int64_t kPublished = 2;

std::string lowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A base-10 integer of the whole text, or 0.
int64_t readInt(std::string_view text) { return parseInt64Clamped(text); }

// Ids are tried as ids only, never as slugs; anything else by its slug.
int64_t resolveDictFilter(SqlRunner* db, std::string_view table, std::string_view value) {
  value = utf8::trimSpace(value);
  if (value.empty() || value == "0" || !db) return 0;
  int64_t id = readInt(value);
  if (id >= 1) {
    std::string sql = "SELECT id FROM " + std::string(table) + " WHERE id = ? AND status = 1";
    auto row = db->GetRowPrepared(sql, {id});
    return row && *row ? id : 0;
  }
  std::string sql = "SELECT id FROM " + std::string(table) + " WHERE status = 1 AND LOWER(TRIM(slug)) = LOWER(?) LIMIT 1";
  auto row = db->GetRowPrepared(sql, {std::string(value)});
  return row && *row ? toInt64(column(**row, "id")) : 0;
}

std::vector<std::string> categoryValues(const http::Values& query) {
  std::vector<std::string> out;
  for (const char* key : {"category", "cat", "catalog"}) {
    for (std::string& v : query.all(key)) out.push_back(std::move(v));
  }
  return out;
}

// Counts are kept between requests (see KeptReads): the unfiltered one reads every published
// item's index entry. A failed count shows 0 and is not kept.
int64_t keptCount(SqlRunner* db, const std::string& sql, const SqlArgs& args) {
  static KeptReads<int64_t> kept(4096, false);
  std::string key = sql;
  for (const Value& arg : args) {
    std::string text = toString(arg);
    key += '\n' + std::to_string(text.size()) + ':' + text;
  }
  auto count = kept.get(key, [&]() -> std::optional<int64_t> {
    auto value = db->GetOnePrepared(sql, args);
    if (!value) return std::nullopt;
    return toInt64(*value);
  });
  return count.value_or(0);
}

}  // namespace

std::vector<int64_t> browseResolveCategoryFilters(SqlRunner* db, const std::vector<std::string>& values) {
  std::vector<int64_t> out;
  if (!db) return out;
  auto rows = db->GetAllPrepared("SELECT id, slug FROM vt_dict_categories WHERE status = 1");
  if (!rows || rows->empty()) return out;
  std::set<int64_t> ids;
  std::map<std::string, int64_t> bySlug;
  for (const Row& row : *rows) {
    int64_t id = toInt64(column(row, "id"));
    if (id <= 0) continue;
    ids.insert(id);
    std::string slug = lowerASCII(utf8::trimmedCopy(toString(column(row, "slug"))));
    if (!slug.empty()) bySlug.emplace(std::move(slug), id);
  }
  for (const std::string& raw : values) {
    std::string_view value = utf8::trimSpace(raw);
    if (value.empty()) continue;
    int64_t found = 0;
    if (int64_t n = readInt(value); n >= 1 && ids.contains(n)) {
      found = n;
    } else if (auto it = bySlug.find(lowerASCII(value)); it != bySlug.end()) {
      found = it->second;
    }
    if (found > 0 && std::find(out.begin(), out.end(), found) == out.end()) out.push_back(found);
  }
  return out;
}

int64_t browseResolveCodeLangFilter(SqlRunner* db, std::string_view value) {
  return resolveDictFilter(db, "vt_dict_code_langs", value);
}

int64_t browseResolveDatabaseFilter(SqlRunner* db, std::string_view value) {
  return resolveDictFilter(db, "vt_dict_databases", value);
}

BrowseRequest readBrowseRequest(SqlRunner* db, const http::Values& query) {
  BrowseRequest r;
  if (lowerASCII(utf8::trimmedCopy(query.get("tab"))) == "recommend") r.tab = "recommend";
  if (int64_t type = readInt(query.get("type")); type == 1 || type == 2) r.itemType = type;
  r.langID = browseResolveCodeLangFilter(db, query.get("lang"));
  r.dbID = browseResolveDatabaseFilter(db, query.get("db"));

  std::vector<std::string> categories = categoryValues(query);
  r.categoryIDs = browseResolveCategoryFilters(db, categories);
  bool anyGiven = std::any_of(categories.begin(), categories.end(),
                              [](const std::string& v) { return !utf8::trimSpace(v).empty(); });
  r.categoryUnresolved = anyGiven && r.categoryIDs.empty();

  // Invalid bytes become U+FFFD: the keyword is shown on the page, which must stay valid UTF-8.
  const std::string q = utf8::fromRunes(utf8::toRunes(query.get("q")));
  r.keyword = std::string(utf8::truncateRunes(utf8::trimSpace(q), kBrowseKeywordMaxRunes));
  r.tagKey = NormalizeTagKey(query.get("tag"));
  r.requestedPage = readInt(query.get("page"));
  r.page = std::clamp<int64_t>(r.requestedPage, 1, kBrowseMaxPage);
  return r;
}

SqlConditions browseConditions(const BrowseRequest& r) {
  std::vector<std::string> parts;
  SqlArgs args;
  parts.emplace_back("i.status = ?");
  args.emplace_back(kPublished);
  if (r.categoryUnresolved) parts.emplace_back("1=0");
  if (r.tab == "recommend") {
    parts.emplace_back("i.is_recommend = ?");
    args.emplace_back(1);
  }
  if (r.itemType == 1 || r.itemType == 2) {
    parts.emplace_back("i.item_type = ?");
    args.emplace_back(r.itemType);
  }
  if (r.langID > 0) {
    parts.emplace_back("i.main_lang_id = ?");
    args.emplace_back(r.langID);
  }
  if (r.dbID > 0) {
    parts.emplace_back("EXISTS (SELECT 1 FROM vt_item_databases x WHERE x.item_id = i.id AND x.database_id = ?)");
    args.emplace_back(r.dbID);
  }
  if (!r.categoryIDs.empty()) {
    parts.emplace_back("EXISTS (SELECT 1 FROM vt_item_categories ic WHERE ic.item_id = i.id AND ic.category_id IN (" +
                       sqlPlaceholders(r.categoryIDs) + "))");
    for (int64_t id : r.categoryIDs) args.emplace_back(id);
  }
  if (!r.keyword.empty()) {
    parts.emplace_back("(i.title LIKE ? OR i.intro LIKE ?)");
    std::string pattern = "%" + browseEscapeLike(r.keyword) + "%";
    args.emplace_back(pattern);
    args.emplace_back(pattern);
  }
  SqlConditions out;
  if (!r.tagKey.empty()) {
    // The tag's items come from its index entries (a UNION holds each item once), so the cost
    // follows the tag's size; a dependent EXISTS per item would test the whole catalogue.
    out.join =
        " INNER JOIN (SELECT itr.item_id FROM vt_item_tag_rel itr INNER JOIN vt_tags tg ON tg.id = itr.tag_id "
        "AND tg.tag_key = ? AND tg.status = 1 UNION SELECT itag.item_id FROM vt_item_tags itag "
        "WHERE itag.tag_key = ?) AS tagged ON tagged.item_id = i.id";
    out.args.emplace_back(r.tagKey);
    out.args.emplace_back(r.tagKey);
  }
  for (size_t i = 0; i < parts.size(); ++i) out.sql += (i == 0 ? "" : " AND ") + parts[i];
  for (Value& arg : args) out.args.push_back(std::move(arg));
  return out;
}

Result<BrowsePage> browseQueryPage(SqlRunner* db, const BrowseRequest& request) {
  SqlConditions where = browseConditions(request);
  const std::string matching = "FROM vt_items AS i" + where.join + " WHERE " + where.sql;
  BrowsePage page;
  page.total = keptCount(db, "SELECT COUNT(*) AS c " + matching, where.args);

  // Deferred join: the page's ids come from the index alone, and only its 8 rows pay for the
  // card columns, however many rows the offset skips. The outer order reads the derived
  // columns so that the sort needs no temporary table (MariaDB 10.11 crashed freeing the one
  // that ordering by the item's columns made under concurrent load).
  SqlArgs listArgs = where.args;
  listArgs.emplace_back(kBrowsePageSize);
  listArgs.emplace_back((std::min(request.page, kBrowseMaxPage) - 1) * kBrowsePageSize);
  auto rows = db->GetAllPrepared("SELECT " + std::string(kBrowseCardColumns) + " FROM " + std::string(kBrowseCardSource) +
                                     " INNER JOIN (SELECT i.id, i.published_at " + matching +
                                     " ORDER BY i.published_at DESC, i.id DESC LIMIT ? OFFSET ?) AS pg ON pg.id = i.id "
                                     "ORDER BY pg.published_at DESC, pg.id DESC",
                                 listArgs);
  if (!rows) return std::unexpected(rows.error());
  page.rows = std::move(*rows);
  page.totalPages = std::max<int64_t>(1, (page.total + kBrowsePageSize - 1) / kBrowsePageSize);
  return page;
}

}  // namespace vt

/*
 * Answers a keyword with a mixed list of published items and articles. The handler prepares the
 * keyword and locale, and searchPublishedContentByKeyword shares the limit between two searches.
 * Both run through the searchPublished template, which makes the LIKE pattern, tries the Chinese
 * texts when nothing is found and hands each record to a builder. The builders finish through
 * entry, so items and articles come out with the same basic fields.
 */
#include "catalogue/search_suggest.h"

#include <algorithm>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <string>

#include "catalogue/search_suggest_locale.h"
#include "core/i18n/locale_code.h"
#include "core/i18n/translate.h"
#include "core/refs/public_ref.h"
#include "core/web/json_reply.h"
#include "db/convert.h"
#include "db/database.h"
#include "platform/base/format.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "services/listing/sql_helpers.h"
#include "services/markdown/markdown.h"
#include "stores/articles/article_reads.h"
#include "stores/items/item_search.h"

namespace vt::catalogue {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;
using namespace vt::stores;

namespace {

constexpr std::string_view kStatJoin = " · ";
constexpr std::string_view kChineseLocale = "zh-cn";
constexpr int kSnippetRunes = 96;
constexpr int kShortSnippetRunes = 76;

// These overloads let searchPublished read the id of either record type.
int64_t idOf(const stores::ItemSearchHit& item) { return item.id; }
int64_t idOf(const stores::ArticleRecord& article) { return article.id; }

// The published records matching the keyword in the locale's texts, else in the Chinese ones;
// search takes the locale and the LIKE pattern.
template <typename Record>
Result<List> searchPublished(
    std::string_view keyword, std::string_view locale,
    const std::function<Result<std::vector<Record>>(const std::string& locale, const std::string& pattern)>& search,
    const std::function<Map(const Record&)>& build) {
  keyword = utf8::trimSpace(keyword);
  // Without this return a blank keyword would become the pattern "%%", which matches any text.
  if (keyword.empty()) return List{};
  std::string code = NormalizeLocale(locale);
  if (code.empty()) code = kChineseLocale;
  // The keyword is escaped before the outer signs are added; the other way round they would lose
  // their meaning as wildcards.
  const std::string pattern = "%" + browseEscapeLike(keyword) + "%";
  auto found = search(code, pattern);
  if (!found) return std::unexpected(found.error());
  // The fallback replaces an empty result and does not top up a short one. Comparing code with
  // kChineseLocale ends the recursion, since a search already run in Chinese is not repeated.
  if (found->empty() && code != kChineseLocale) return searchPublished(keyword, kChineseLocale, search, build);
  List entries;
  for (const Record& record : *found) {
    // A record without a positive id is skipped, as the builders make its address from the id.
    if (idOf(record) > 0) entries.push_back(build(record));
  }
  return entries;
}

// Empty parts take their separator with them: "A", "" and "B" give "A · B". Callers rely on this
// and pass "" for a figure they have nothing to show for.
std::string joinParts(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!out.empty()) out += kStatJoin;
    out += part;
  }
  return out;
}

std::string localDate(int64_t unixSeconds) {
  std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  // localtime_r fills the caller's own tm, so requests running at once do not share a buffer. The
  // day is that of the server's time zone, and a time that cannot be converted gives an empty
  // part, which joinParts drops.
  if (!localtime_r(&t, &tm)) return "";
  return strf("%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

// Entries leave out intro_snippet and stats_line when empty; subtitle always stands.
Map entry(std::string_view kind, int64_t id, std::string title, std::string subtitle, std::string snippet,
          std::string stats, std::string url) {
  Map out{{"kind", kind},
          {"id", id},
          {"title", std::move(title)},
          {"subtitle", std::move(subtitle)},
          {"url", std::move(url)}};
  if (!snippet.empty()) out.emplace("intro_snippet", std::move(snippet));
  if (!stats.empty()) out.emplace("stats_line", std::move(stats));
  return out;
}

std::string snippetOf(std::string_view text, int runes) {
  return text.empty() ? "" : ItemIntroBrowseSnippet(text, runes);
}

// An empty error means success with nothing to list. The reply has the same ok, q and items keys
// as a full one, but items is null and q stays blank, even when the search failed for a real
// keyword.
Map cannedReply(std::string_view error) {
  Map out{{"ok", error.empty()}, {"q", ""}, {"items", Value()}};
  if (!error.empty()) out.emplace("error", error);
  return out;
}

}  // namespace

std::string formatSearchItemStatLine(const stores::ItemSearchHit& item) {
  // Figures that are zero or unset are left out, so an item with a language and 12 downloads but
  // no publication time gets a line of two parts.
  return joinParts({utf8::trimmedCopy(item.languageName), item.publishedAt > 0 ? localDate(item.publishedAt) : "",
                    item.downloadCount > 0 ? Tf("search_stat_downloads", item.downloadCount) : "",
                    item.accessMode == 1 ? T("search_stat_paid") : ""});
}

Map buildAPISearchItem(const stores::ItemSearchHit& item, std::string_view refSecret) {
  const int64_t id = item.id;
  const std::string& intro = item.intro;
  std::string figures = formatSearchItemStatLine(item);
  const std::string& category = item.firstCategoryName;
  std::string subtitle, snippet, stats;
  // With a category, its name leads the stats line and a shorter intro goes into intro_snippet,
  // leaving the subtitle empty. Without one, the longer intro becomes the subtitle and there is no
  // intro_snippet.
  if (!category.empty()) {
    stats = joinParts({Tf("search_stat_category", category), figures});
    snippet = snippetOf(intro, kShortSnippetRunes);
  } else {
    stats = figures;
    subtitle = snippetOf(intro, kSnippetRunes);
  }
  auto ref = encodePublicRef(RefKind::Item, id, refSecret);
  // When no public reference can be made, the link falls back to the numeric item path.
  std::string url = ref && !ref->empty() ? "/soft/" + *ref : "/item/" + std::to_string(id);
  return entry("item", id, utf8::trimmedCopy(item.title), std::move(subtitle), std::move(snippet), std::move(stats),
               std::move(url));
}

Map buildAPISearchArticle(const stores::ArticleRecord& article, std::string_view refSecret) {
  std::string stats =
      joinParts({T("search_kind_article"), article.publishedAt >= 1 ? localDate(article.publishedAt) : "",
                 article.viewCount >= 1 ? Tf("search_stat_views", article.viewCount) : ""});
  std::string summary = snippetOf(article.summary, kSnippetRunes);
  auto ref = encodePublicRef(RefKind::Article, article.id, refSecret);
  // Articles have no numeric fallback here: without a reference the entry is still listed, but its
  // link leads nowhere.
  std::string url = ref ? "/article/" + *ref : "#";
  // The summary fills both subtitle and snippet, so it is copied instead of moved.
  return entry("article", article.id, utf8::trimmedCopy(article.title), summary, summary, std::move(stats),
               std::move(url));
}

Result<List> searchPublishedItemsByKeyword(SqlRunner& db, std::string_view keyword, int limit, std::string_view locale,
                                           std::string_view refSecret) {
  // Dictionary names stay in the reader's language when the search falls back to Chinese texts.
  const bool english = NormalizeLocale(locale) == "en";
  return searchPublished<stores::ItemSearchHit>(
      keyword, locale,
      [&](const std::string& code, const std::string& pattern) {
        // The outer limit and english flag stay the same in the Chinese retry; only code changes
        // between the two runs.
        return stores::searchPublishedItems(db, code, pattern, limit, english);
      },
      [&](const stores::ItemSearchHit& item) { return buildAPISearchItem(item, refSecret); });
}

Result<List> searchPublishedArticlesByKeyword(SqlRunner& db, std::string_view keyword, int limit,
                                              std::string_view locale, std::string_view refSecret) {
  return searchPublished<stores::ArticleRecord>(
      keyword, locale,
      [&](const std::string& code, const std::string& pattern) {
        return stores::searchPublishedArticles(db, code, pattern, limit);
      },
      [&](const stores::ArticleRecord& article) { return buildAPISearchArticle(article, refSecret); });
}

Result<List> searchPublishedContentByKeyword(SqlRunner& db, std::string_view keyword, int limit,
                                             std::string_view locale, std::string_view refSecret) {
  if (limit < 1) limit = kSearchSuggestLimit;
  // The odd place goes to the items: a limit of 7 asks for 4 items and 3 articles. Places that one
  // kind leaves unused are not offered to the other.
  auto items = searchPublishedItemsByKeyword(db, keyword, (limit + 1) / 2, locale, refSecret);
  if (!items) return items;
  auto articles = searchPublishedArticlesByKeyword(db, keyword, std::max(limit / 2, 1), locale, refSecret);
  // An error in either search fails the whole call, so items already found are not returned alone.
  if (!articles) return articles;
  List out = std::move(*items);
  for (Value& article : *articles) out.push_back(std::move(article));
  // This matters for a limit of 1, where each search is still asked for one record and the item,
  // being first, is the one that stays.
  if (out.size() > static_cast<size_t>(limit)) out.resize(static_cast<size_t>(limit));
  return out;
}

void HandleAPISearchItems(http::Request& req, http::Response& res, const RouteContext& ctx) {
  const http::Values& query = req.query();
  // A named copy, because the trimming and cutting below work on views that need the string alive.
  const std::string asked = query.get("q");
  // Trimming first keeps leading spaces from using up the allowed length.
  std::string q(utf8::truncateRunes(utf8::trimSpace(asked), kSearchSuggestMaxRunes));
  // A blank keyword is an ordinary case, answered with 200 before the locale is resolved or the
  // database is asked.
  if (q.empty()) return writeJSON(res, 200, cannedReply(""));
  std::string locale = resolveAISearchLocale(query.get("locale"), &req);
  auto entries = searchPublishedContentByKeyword(ctx.db(), q, kSearchSuggestLimit, locale, ctx.refSecret());
  // The header's script reads this canned failure; the statement's error goes to the log.
  if (!entries) {
    logf("[%s %s] %s", req.method.c_str(), req.rawPath.c_str(), entries.error().message.c_str());
    // structure-allow(server-error): the header's script reads this body, in the suggestion list's own form
    return writeJSON(res, 500, cannedReply("query"));
  }
  // q returns the keyword as it was searched, trimmed and cut, which can differ from what was
  // typed.
  writeJSON(res, 200, Map{{"ok", true}, {"q", q}, {"items", std::move(*entries)}});
}

}  // namespace vt::catalogue

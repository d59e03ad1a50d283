/*
 * Builds the public browse page: a filtered, paged list of items with filter panels, rankings, a
 * tag cloud and a title that follows the filters. renderBrowse runs the steps in order: legacy
 * category addresses are redirected, browsePageView does the reads and stops at the first error,
 * and browsePageData turns the finished view into template data. Dictionaries and filter titles
 * are kept between requests through KeptBrowsePage, and are read directly when the database has no
 * kept values. Because names are translated while they are read, kept values belong to one locale.
 */
#include "catalogue/browse_page.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/browse_paths.h"
#include "catalogue/browse_query.h"
#include "catalogue/browse_routes.h"
#include "catalogue/dict_names.h"
#include "catalogue/item_card.h"
#include "catalogue/item_lists.h"
#include "catalogue/public_page.h"
#include "catalogue/query_links.h"
#include "catalogue/tag_cloud.h"
#include "core/i18n/translate.h"
#include "core/session/request_context.h"
#include "core/view/error_reply.h"
#include "core/view/page_nav.h"
#include "core/view/render.h"
#include "core/view/view_values.h"
#include "db/database.h"
#include "db/kept/kept_reads.h"
#include "db/kept/kept_values.h"
#include "platform/base/ascii.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "platform/http/escape.h"
#include "services/records/dict_values.h"
#include "stores/dicts/dict_choices.h"
#include "stores/tags/tag_relations.h"

namespace vt::catalogue {

using namespace vt::db;
using namespace vt::core;

namespace {

constexpr int64_t kRankingSize = 20;
constexpr std::string_view kTitleJoin = " · ";

// The change groups given to each member name what its values depend on. Titles may come from a
// dictionary entry or from a tag's text on items, so three groups concern them; the dictionaries
// depend on their own group alone. A read that starts to use another table needs that table's
// group added here.
struct KeptBrowsePage {
  explicit KeptBrowsePage(KeptValues& kept)
      : titles(kept.changes(), 1024, groups(ChangeGroup::Items, ChangeGroup::Dicts, ChangeGroup::Tags),
               kept.offPathReads(KeptKind::BrowseTitles)),
        dictionaries(kept.changes(), 8, groupBit(ChangeGroup::Dicts), kept.offPathReads(KeptKind::BrowseDictionaries)) {
  }
  // Per filter set and locale: a dictionary entry's name, or a tag's text as its items carry it.
  KeptReads<std::optional<std::string>> titles;
  // Per locale.
  KeptReads<std::shared_ptr<const BrowseDictionaries>> dictionaries;
};

// The read of a value kept per locale, made in that locale wherever it runs: its names and words
// are translated as they are read, and off the request's path no locale is bound.
template <class Read>
auto readInLocale(std::string_view locale, Read read) {
  // The closure owns its copy of the locale, because the string_view passed in may be gone by the
  // time the read runs. `bound` must stay in scope through the call, since the translations happen
  // inside it.
  return [locale = std::string(locale), read = std::move(read)] {
    LocaleBinding bound(locale);
    return read(locale);
  };
}

std::string trimmedSlug(const stores::DictEntry& entry) { return utf8::trimmedCopy(entry.fields.slug); }

// The rows as page values, with display_name and name_zh as the name in the page's language.
List namedDictValues(const std::vector<stores::DictEntry>& entries, stores::DictTable table, std::string_view locale) {
  // `name` is copied into the first key and moved into the second, so the two assignments cannot
  // change places without leaving display_name empty.
  return listOf(entries, [&](const stores::DictEntry& entry) {
    Map values = services::dictValues(entry, table);
    std::string name = dictDisplayName(entry, locale);
    values.insert_or_assign("display_name", name);
    values.insert_or_assign("name_zh", std::move(name));
    return Value(std::move(values));
  });
}

Result<std::shared_ptr<const BrowseDictionaries>> loadDictionaries(SqlRunner& db, std::string_view locale) {
  auto categories = stores::listEnabledDictRows(db, stores::DictTable::Categories);
  if (!categories) return std::unexpected(categories.error());
  auto langs = stores::listEnabledDictRows(db, stores::DictTable::CodeLangs);
  if (!langs) return std::unexpected(langs.error());
  auto dbs = stores::listEnabledDictRows(db, stores::DictTable::Databases);
  if (!dbs) return std::unexpected(dbs.error());
  // The values are built from out->categories and its siblings after the moves; `categories`,
  // `langs` and `dbs` are spent by then. Database values keep their stored names, while categories
  // and languages get the page's language.
  auto out = std::make_shared<BrowseDictionaries>();
  out->categories = std::move(*categories);
  out->langs = std::move(*langs);
  out->dbs = std::move(*dbs);
  out->categoryValues = namedDictValues(out->categories, stores::DictTable::Categories, locale);
  out->langValues = namedDictValues(out->langs, stores::DictTable::CodeLangs, locale);
  out->dbValues = listOf(out->dbs, [](const stores::DictEntry& entry) {
    return Value(services::dictValues(entry, stores::DictTable::Databases));
  });
  return std::shared_ptr<const BrowseDictionaries>(std::move(out));
}

// The trimmed slug of the first row with this id; empty for none.
std::string slugOfID(const std::vector<stores::DictEntry>& entries, int64_t id) {
  // Zero stands for no filter, so it must not be looked up. A row that is found but has a blank
  // slug also gives an empty string, and callers treat both cases as nothing selected.
  if (id <= 0) return "";
  for (const stores::DictEntry& entry : entries) {
    if (entry.id == id) return trimmedSlug(entry);
  }
  return "";
}

Map quickLink(std::string name, std::string slug, std::string url, bool active) {
  return Map{{"name_zh", std::move(name)}, {"slug", std::move(slug)}, {"url", std::move(url)}, {"active", active}};
}

// The title when a filter names something; none keeps the default record.
Result<std::optional<std::string>> filterTitle(SqlRunner& db, const BrowseRequest& r, std::string_view locale) {
  // The first filter that yields a name wins, in the order category, language, database, tag. With
  // languages and databases both chosen, the title names the language only. A row that is missing,
  // disabled or without a name is passed over and the next filter gets its turn.
  const std::string pageTitle = T("browse_page_title");
  auto join = [](std::initializer_list<std::string> parts) {
    std::string out;
    // The joiner goes in only once `out` holds text, so parts A, B and C become "A · B · C" with
    // none at the start.
    for (const std::string& p : parts) out += (out.empty() ? "" : std::string(kTitleJoin)) + p;
    return out;
  };
  using stores::DictTable;
  const struct {
    DictTable table;
    // A category names the page only when it is the sole one: ids {4} give 4, while {4, 7} give 0
    // and the loop skips the entry.
    int64_t id;
    std::string_view filterKey;  // "" for categories, which name no filter
  } filters[] = {
      {DictTable::Categories, r.categoryIDs.size() == 1 ? r.categoryIDs[0] : 0, ""},
      {DictTable::CodeLangs, r.langID, "browse_filter_lang"},
      {DictTable::Databases, r.dbID, "browse_filter_db"},
  };
  for (const auto& filter : filters) {
    if (filter.id <= 0) continue;
    auto names = stores::dictNamesByID(db, filter.table, filter.id, stores::DictRowScope::Enabled);
    if (!names) return std::unexpected(names.error());
    if (!*names) continue;
    std::string name = dictDisplayName(**names, locale);
    if (name.empty()) continue;
    if (filter.filterKey.empty()) return join({name, pageTitle});
    return join({name, T(filter.filterKey), pageTitle});
  }
  if (!r.tagKey.empty()) {
    auto tag = stores::legacyTagNameOfKey(db, r.tagKey);
    if (!tag) return std::unexpected(tag.error());
    std::string name(utf8::trimmedCopy(*tag));
    if (!name.empty()) return join({name, T("browse_tag_seo_suffix"), pageTitle});
  }
  return std::nullopt;
}

Result<std::optional<std::string>> keptFilterTitle(SqlRunner& db, const BrowseRequest& r, std::string_view locale) {
  // Without a filter that could name the page there is nothing to read or keep. Two or more
  // categories count as none here, matching filterTitle.
  if (r.categoryIDs.size() != 1 && r.langID <= 0 && r.dbID <= 0 && r.tagKey.empty()) return std::nullopt;
  // The request is captured by value because a kept read may run again after this request has
  // ended. `db` is held by reference and has to outlive the read.
  auto read = readInLocale(locale, [&db, r](const std::string& in) { return filterTitle(db, r, in); });
  KeptBrowsePage* kept = keptOf<KeptBrowsePage>(db);
  if (!kept) return read();
  // The key must carry each input that filterTitle reads, or two filter sets would share a title.
  // The line breaks hold the places apart: language 1 with database 23 cannot be mistaken for
  // language 12 with database 3.
  const std::string key = std::string(locale) + '\n' + std::to_string(r.langID) + '\n' + std::to_string(r.dbID) + '\n' +
                          (r.categoryIDs.size() == 1 ? std::to_string(r.categoryIDs[0]) : "") + '\n' + r.tagKey;
  // Items change only a tag's text.
  auto holds = [tagged = !r.tagKey.empty()](
                   const std::optional<std::string>& title,
                   const std::vector<int64_t>&) -> Result<std::optional<std::optional<std::string>>> {
    // An empty outer optional gives no verdict for a title that may rest on a tag. Otherwise the
    // title is wrapped with in_place, so that a kept "no title" stays a present answer and is not
    // confused with the empty one.
    if (tagged) return std::nullopt;
    return std::optional<std::optional<std::string>>{std::in_place, title};
  };
  return kept->titles.getOrError(key, read, holds);
}

Map valuesMap(const http::Values& values) {
  // Repeated query keys are gathered into one list each, in their original order: tag=a&tag=b
  // becomes tag with the list a, b. A key with a single value is a list too.
  std::map<std::string, List> grouped;
  for (const auto& [k, v] : values.items()) grouped[k].emplace_back(v);
  Map out;
  for (auto& [k, list] : grouped) out.emplace(k, std::move(list));
  return out;
}

}  // namespace

Result<List> browseTagCloud(SqlRunner& db, std::string_view activeTagKey) {
  auto entries = browseTagCloudEntries(db);
  if (!entries) return std::unexpected(entries.error());
  // `entries` points to the cloud, so the list is copied before a tag is marked; the mark belongs
  // to this request and must not show on the source.
  List out = **entries;
  if (activeTagKey.empty()) return out;
  for (Value& entry : out) {
    // Keys are compared without regard to ASCII case, and the loop does not stop at a match, so
    // entries that differ only in case are all marked active.
    if (!equalFoldAscii(entry["Key"].asString(), activeTagKey)) continue;
    Map active = entry.asMap();
    active.insert_or_assign("Active", true);
    entry = std::move(active);
  }
  return out;
}

Result<BrowsePageView> browsePageView(const http::Request& req, SqlRunner& db, const Config* config) {
  BrowsePageView view{.showFilters = browseShowPublicBrowseFilters(config), .locale = CurrentLocale()};
  // `config` is stored as a plain pointer and read again by browsePageData, so it must outlive the
  // view.
  view.config = config;
  auto read = readBrowseRequest(db, req.query());
  if (!read) return std::unexpected(read.error());
  // The parsed request has to be in place before the item query, the tag cloud and the title,
  // which all read it from the view.
  view.request = std::move(*read);
  auto result = browseQueryPage(db, view.request);
  if (!result) return std::unexpected(result.error());
  view.total = result->total;
  view.totalPages = result->totalPages;
  const std::string refSecret = refSecretOf(config);
  const std::string thumbBase = publicThumbBase(db, config);
  view.items = cardsOf(result->cards, CardLook(view.showFilters, thumbBase, view.locale, refSecret));
  // With the public filters off no dictionary is loaded and view.dictionaries stays null;
  // browsePageData then uses an empty set.
  if (view.showFilters) {
    KeptBrowsePage* kept = keptOf<KeptBrowsePage>(db);
    auto read = readInLocale(view.locale, [&db](const std::string& in) { return loadDictionaries(db, in); });
    auto loaded = kept ? kept->dictionaries.getOrError(view.locale, read) : read();
    if (!loaded) return std::unexpected(loaded.error());
    view.dictionaries = std::move(*loaded);
  }
  // 1 and 2 are the item types for source code and software, the same numbers the type links in
  // browsePageData pass to browseWithItemType.
  auto rankingSource = browseRankingTop(db, 1, kRankingSize, view.locale, refSecret);
  if (!rankingSource) return std::unexpected(rankingSource.error());
  view.rankingSource = std::move(*rankingSource);
  auto rankingSoftware = browseRankingTop(db, 2, kRankingSize, view.locale, refSecret);
  if (!rankingSoftware) return std::unexpected(rankingSoftware.error());
  view.rankingSoftware = std::move(*rankingSoftware);
  auto tagCloud = browseTagCloud(db, view.request.tagKey);
  if (!tagCloud) return std::unexpected(tagCloud.error());
  view.tagCloud = std::move(*tagCloud);
  auto filtered = keptFilterTitle(db, view.request, view.locale);
  if (!filtered) return std::unexpected(filtered.error());
  view.filterTitle = std::move(*filtered);
  // Taken from the query as sent and not from the parsed request, as the base on which each link
  // of the page changes or clears a key.
  view.links = browseLinkValues(req.query());
  return view;
}

TemplateData browsePageData(const http::Request& req, const BrowsePageView& view, std::string_view currentPage,
                            Map seo) {
  const BrowseRequest& request = view.request;
  const http::Values& links = view.links;
  const int64_t page = request.page;
  const int64_t totalPages = view.totalPages;

  // Static, so that the reference below stays valid when the view has no dictionaries.
  static const BrowseDictionaries kNoPanels;
  const BrowseDictionaries& dicts = view.dictionaries ? *view.dictionaries : kNoPanels;
  Map catSel;
  // Ids are turned into slugs because the panel links are matched by slug. An id with no enabled
  // row, or a row without a slug, selects nothing.
  for (int64_t id : request.categoryIDs) {
    std::string slug = slugOfID(dicts.categories, id);
    if (!slug.empty()) catSel[slug] = true;
  }
  std::string mainLangSlug = slugOfID(dicts.langs, request.langID);
  std::string dbSlug = slugOfID(dicts.dbs, request.dbID);

  auto withKey = [&](std::string_view key, std::string value) {
    // Each link starts from a fresh copy of the current values, so the other filters are carried
    // along and one link's change does not leak into the next.
    http::Values copy = links;
    copy.set(std::string(key), std::move(value));
    return std::string(kBrowsePath) + "?" + copy.encode();
  };
  std::string urlTabRecommend = withKey("tab", "recommend");
  std::string urlTabLatest = withKey("tab", "latest");
  // An empty string means there is no such page. On page 3 of 3 the previous link asks for page 2
  // and the next one is empty; with 0 pages in total there is no next link either.
  std::string urlPrev = page > 1 ? withKey("page", std::to_string(page - 1)) : "";
  std::string urlNext = page < totalPages ? withKey("page", std::to_string(page + 1)) : "";

  // The panels' links are kept with the dictionaries, per set of link values and choices.
  auto quickLinks = [&] {
    List categoryLinks, langLinks, dbLinks;
    // An entry without a slug has no address to link to and is left out of its panel. A category
    // link replaces the category choice with this single slug, while several categories may be
    // marked active at once.
    for (const stores::DictEntry& entry : dicts.categories) {
      std::string slug = trimmedSlug(entry);
      if (slug.empty()) continue;
      bool active = catSel.contains(slug);
      categoryLinks.push_back(
          quickLink(dictDisplayName(entry, view.locale), slug, browseWithSingleCat(kBrowsePath, links, slug), active));
    }
    for (const stores::DictEntry& entry : dicts.langs) {
      std::string slug = trimmedSlug(entry);
      if (slug.empty()) continue;
      bool active = !mainLangSlug.empty() && equalFoldAscii(mainLangSlug, slug);
      langLinks.push_back(quickLink(dictDisplayName(entry, view.locale), slug,
                                    browseWithQueryKey(kBrowsePath, links, "lang", slug), active));
    }
    for (const stores::DictEntry& entry : dicts.dbs) {
      std::string slug = trimmedSlug(entry);
      if (slug.empty()) continue;
      bool active = !dbSlug.empty() && equalFoldAscii(dbSlug, slug);
      dbLinks.push_back(quickLink(dictDisplayName(entry, view.locale), slug,
                                  browseWithQueryKey(kBrowsePath, links, "db", slug), active));
    }
    return Value(
        Map{{"Categories", std::move(categoryLinks)}, {"Langs", std::move(langLinks)}, {"Dbs", std::move(dbLinks)}});
  };
  Value panelLinks;
  if (view.showFilters) {
    // The key names what the links are built from: the link values and the chosen slugs. The
    // locale is not in it because the dictionaries that hold these links are themselves kept per
    // locale, so a change that made the links depend on something else would have to extend the
    // key.
    std::string key = links.encode() + '\n' + mainLangSlug + '\n' + dbSlug;
    for (const auto& [slug, chosen] : catSel) key += '\n' + slug;
    panelLinks = dicts.quickLinks.get(key, quickLinks);
  }

  // A title drawn from the filters replaces the caller's record as a whole; without one, the `seo`
  // passed in is used as it came.
  if (view.filterTitle) seo = browseSEOFromApp(view.config, *view.filterTitle, T("browse_page_sub"), "");

  // catSel is moved into the map below, so the panel links and their key, which read it, have to
  // be finished before this point.
  List catIDs(request.categoryIDs.begin(), request.categoryIDs.end());
  Map data{
      {"ShowPublicBrowseFilters", view.showFilters},
      {"Tab", request.tab},
      {"ItemTypeFilter", request.itemType},
      {"CatIDs", std::move(catIDs)},
      {"MainLangFilter", request.langID},
      {"MainLangSlug", mainLangSlug},
      {"DbFilter", request.dbID},
      {"DbSlug", dbSlug},
      {"Page", page},
      {"Total", view.total},
      {"TotalPages", totalPages},
      {"PageSize", kBrowsePageSize},
      {"HasPrev", page > 1},
      {"HasNext", page < totalPages},
      {"PrevPage", page - 1},
      {"NextPage", page + 1},
      {"URLPrev", urlPrev},
      {"URLNext", urlNext},
      {"PageNav", browseBuildPageNav(kBrowsePath, links, page, totalPages)},
      {"Items", view.items},
      {"Categories", dicts.categoryValues},
      {"CategoryQuickLinks", panelLinks["Categories"].asList()},
      {"LangQuickLinks", panelLinks["Langs"].asList()},
      {"DbQuickLinks", panelLinks["Dbs"].asList()},
      {"Langs", dicts.langValues},
      {"Dbs", dicts.dbValues},
      {"RankingSource", view.rankingSource},
      {"RankingSoftware", view.rankingSoftware},
      {"ListPath", std::string(kBrowsePath)},
      {"URLBrowse", std::string(kBrowsePath)},
      {"URLCatAll", browseClearKeys(kBrowsePath, links, {"category", "cat", "catalog"})},
      {"URLLangAll", browseClearKeys(kBrowsePath, links, {"lang"})},
      {"URLDbAll", browseClearKeys(kBrowsePath, links, {"db"})},
      {"URLFilterReset", std::string(kBrowsePath)},
      {"QueryBase", valuesMap(links)},
      {"CatSel", std::move(catSel)},
      {"URLTabRecommend", urlTabRecommend},
      {"URLTabLatest", urlTabLatest},
      {"URLTypeAll", browseWithItemType(kBrowsePath, links, 0)},
      {"URLTypeSource", browseWithItemType(kBrowsePath, links, 1)},
      {"URLTypeSoft", browseWithItemType(kBrowsePath, links, 2)},
      {"SearchQuery", request.keyword},
      {"TagCloud", view.tagCloud},
      {"TagFilterKey", request.tagKey},
      {"HasTagFilter", !request.tagKey.empty()},
      {"URLTagClear", browseClearKeys(kBrowsePath, links, {"tag"})},
  };

  // Both texts are read out before `seo` is moved into the page data further down. The title also
  // serves as the keywords.
  const std::string title = seo["OgTitle"].asString();
  const std::string description = seo["OgDescription"].asString();
  TemplateData pageData = baseTemplateData(req, title, currentPage, std::move(data));
  pageData["Keywords"] = title;
  pageData["Description"] = description;
  pageData["SEO"] = std::move(seo);
  pageData["NavSearchAction"] = std::string(kBrowsePath);
  pageData["NavSearchQuery"] = request.keyword;
  pageData["NavBrowseTabRecommendURL"] = urlTabRecommend;
  pageData["NavBrowseTabLatestURL"] = urlTabLatest;
  // The header marks a tab only when the address chose one: a bare /source is the browse entry.
  pageData["NavBrowseActiveTab"] = req.query().has("tab") ? request.tab : std::string();
  return pageData;
}

void renderBrowse(const http::Request& req, http::Response& res, const RouteContext& ctx, std::string_view currentPage,
                  Map seo) {
  // Comes first because the redirect is then the whole reply: no query is run and nothing more may
  // be written to `res`.
  if (browseRedirectLegacyCategoryParams(req, res)) return;
  auto view = browsePageView(req, ctx.db(), &ctx.config());
  if (!view) return respondError(req, res, view.error());
  // `seo` is the default record for this entry page and applies only when no filter named the
  // page.
  renderHTML(req, res, "public/browse.html", browsePageData(req, *view, currentPage, std::move(seo)));
}

}  // namespace vt::catalogue

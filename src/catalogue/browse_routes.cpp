/*
 * Serves the browse list at one path and sends the other addresses to it with 301 redirects. The
 * three slug routes share one helper: a resolver looks the slug up in its dictionary table, and
 * the stored slug becomes a query parameter of the list address. When the filter panels are
 * hidden, those routes redirect without the filters instead. The request's other query values are
 * carried over.
 */
#include "catalogue/browse_routes.h"

#include "catalogue/browse_page.h"
#include "catalogue/browse_paths.h"
#include "catalogue/public_page.h"
#include "catalogue/query_links.h"
#include "core/i18n/translate.h"
#include "core/view/error_reply.h"
#include "core/view/page_nav.h"
#include "core/view/render.h"
#include "db/convert.h"
#include "db/database.h"
#include "platform/base/utf8.h"
#include "stores/dicts/dict_lookups.h"

namespace vt::catalogue {

using namespace vt::db;
using namespace vt::core;

namespace {

// The table is captured by value, so the resolver stays usable after this call returns. A blank
// stored slug counts as no match, since it would put an empty filter value in the address.
SlugResolver dictSlugResolver(stores::DictTable table) {
  return [table](SqlRunner& db, std::string_view slug) -> Result<std::optional<std::string>> {
    auto found = stores::findEnabledDictSlug(db, table, slug);
    if (!found) return std::unexpected(found.error());
    if (!*found) return std::nullopt;
    std::string stored(utf8::trimmedCopy((*found)->slug));
    if (stored.empty()) return std::nullopt;
    return stored;
  };
}

void redirectSlugRoute(http::Request& req, http::Response& res, const RouteContext& ctx, std::string_view key,
                       stores::DictTable table) {
  // Decided before the lookup: with the panels hidden, the slug is not read at all.
  if (!browseShowPublicBrowseFilters(&ctx.config())) return browseRedirectWhenFiltersHidden(req, res);
  browseRedirectToBrowseWithParam(req, res, ctx.db(), key, req.pathValue("slug"), dictSlugResolver(table));
}

}  // namespace

void HandleSoftBrowseUnified(http::Request& req, http::Response& res, const RouteContext& ctx) {
  if (req.path != kBrowsePath) {
    renderNotFound(req, res);
    return;
  }
  renderBrowse(req, res, ctx, "browse",
               browseSEOFromApp(&ctx.config(), T("browse_page_title"), T("browse_page_sub"), ""));
}

void HandleSoftBrowse(http::Request& req, http::Response& res) {
  if (req.path != "/soft") {
    renderNotFound(req, res);
    return;
  }
  // The query is passed on unparsed, so its order and encoding stay as sent: /soft?page=2 goes to
  // /source?page=2.
  std::string target(kBrowsePath);
  std::string_view query = utf8::trimSpace(req.rawQuery);
  if (!query.empty()) target += "?" + std::string(query);
  res.redirect(req, target, 301);
}

void HandleSoftBrowseCategory(http::Request& req, http::Response& res, const RouteContext& ctx) {
  redirectSlugRoute(req, res, ctx, "category", stores::DictTable::Categories);
}

void HandleSoftBrowseLang(http::Request& req, http::Response& res, const RouteContext& ctx) {
  redirectSlugRoute(req, res, ctx, "lang", stores::DictTable::CodeLangs);
}

void HandleSoftBrowseDatabase(http::Request& req, http::Response& res, const RouteContext& ctx) {
  redirectSlugRoute(req, res, ctx, "db", stores::DictTable::Databases);
}

void browseRedirectToBrowseWithParam(const http::Request& req, http::Response& res, SqlRunner& db, std::string_view key,
                                     std::string_view slug, const SlugResolver& resolve) {
  slug = utf8::trimSpace(slug);
  if (slug.empty()) {
    renderNotFound(req, res);
    return;
  }
  auto stored = resolve(db, slug);
  // Two levels of result: a failed read gets an error reply, while a successful read without a row
  // gets not found below.
  if (!stored) return respondError(req, res, stored.error());
  if (!*stored) {
    renderNotFound(req, res);
    return;
  }
  http::Values values = req.query();
  values.set(std::string(key), std::move(**stored));
  res.redirect(req, pathWithQuery(kBrowsePath, values), 301);
}

void browseRedirectWhenFiltersHidden(const http::Request& req, http::Response& res) {
  res.redirect(req, browseSansFilterRedirectTarget(req), 301);
}

std::string browseSansFilterRedirectTarget(const http::Request& req) {
  http::Values values = req.query();
  // Search, tag, tab and page values stay: q=a&lang=go&page=3 keeps q=a and page=3.
  for (const char* key : {"category", "cat", "catalog", "lang", "db", "type"}) values.remove(key);
  return pathWithQuery(kBrowsePath, values);
}

bool browseRedirectLegacyCategoryParams(const http::Request& req, http::Response& res) {
  const http::Values& query = req.query();
  if (!query.has("cat") && !query.has("catalog")) return false;
  http::Values values = query;
  for (const char* legacy : {"cat", "catalog"}) {
    // Iterates the request's own query while the copy changes. Existing category values stay and
    // the older keys' values are added after them: category=a&cat=b&catalog=c gives category a, b,
    // c. Both older keys are removed even when blank, so the redirected request does not match
    // here again.
    for (const std::string& v : query.all(legacy)) {
      std::string_view slug = utf8::trimSpace(v);
      if (!slug.empty()) values.add("category", std::string(slug));
    }
    values.remove(legacy);
  }
  res.redirect(req, pathWithQuery(kBrowsePath, values), 301);
  return true;
}

}  // namespace vt::catalogue

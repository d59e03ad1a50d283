/*
 * Builds robots.txt and the sitemap as strings and serves both through one handler factory. The
 * factory takes the request's origin and a body function, so the two public handlers differ only
 * in content type and builder. The body functions depend on the origin they are given plus the
 * product name or the list of page stems, and can be called without a request.
 */
#include "sitepages/crawler_files.h"

#include "core/brand/brand_texts.h"
#include "core/chrome/public_page_stems.h"
#include "platform/base/html_escape.h"
#include "platform/base/utf8.h"

namespace vt::sitepages {

using namespace vt::core;

namespace {

constexpr std::string_view kSitemapFixedPaths[] = {"/",      "/source",  "/articles", "/announcements", "/help",
                                                   "/terms", "/privacy", "/contact",  "/about"};
void appendLoc(std::string& out, std::string_view origin, std::string_view path) {
  out += "  <url><loc>";
  // Origin and path are joined before escaping, so an ampersand in either becomes an entity and
  // the XML stays well formed.
  out += xmlEscapeSEO(std::string(origin) + std::string(path));
  out += "</loc></url>\n";
}

// The handler owns its copies of the origin function and content type, since it outlives this
// call. The one-hour cache header goes out for HEAD as well.
http::Handler crawlerFile(RequestOrigin origin, std::string contentType, std::string (*body)(std::string_view)) {
  return [origin = std::move(origin), contentType = std::move(contentType), body](http::Request& req,
                                                                                  http::Response& res) {
    res.setHeader("Cache-Control", "public, max-age=3600");
    // structure-allow(method-test): a HEAD is answered without building the file
    res.write(200, contentType, req.method == "HEAD" ? std::string() : body(origin(req)));
  };
}

}  // namespace

std::string xmlEscapeSEO(std::string_view text) { return escapeHtml(text, HtmlQuotes::BothNamed); }

std::string robotsTxtBody(std::string_view origin) {
  std::string out = "# " + GetProductName() + "\n";
  // Disallow values match as prefixes: "/admin" also covers "/admin/x", while "/user/" with its
  // slash leaves "/users" open.
  out +=
      "User-agent: *\n"
      "Allow: /\n"
      "Disallow: /admin\n"
      "Disallow: /user/\n"
      "Disallow: /api/\n"
      "Disallow: /install\n"
      "Disallow: /login\n"
      "Disallow: /register\n"
      "Disallow: /logout\n"
      "\n"
      "Sitemap: ";
  out += origin;
  out += "/sitemap.xml\n";
  return out;
}

std::string sitemapXMLBody(std::string_view origin) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
  for (std::string_view path : kSitemapFixedPaths) appendLoc(out, origin, path);
  for (const std::string& stem : AllEditablePublicPageStems()) {
    // Built-in stems are skipped here and reach the sitemap only through kSitemapFixedPaths, so a
    // new built-in page has to be added there too. Trimming serves the test alone; the path uses
    // the stem as listed.
    if (!isBuiltinPublicPageStem(utf8::trimSpace(stem))) appendLoc(out, origin, "/" + stem);
  }
  out += "</urlset>\n";
  return out;
}

http::Handler HandleRobotsTxt(RequestOrigin origin) {
  return crawlerFile(std::move(origin), "text/plain; charset=utf-8", robotsTxtBody);
}

http::Handler HandleSitemapXML(RequestOrigin origin) {
  return crawlerFile(std::move(origin), "application/xml; charset=utf-8", sitemapXMLBody);
}

}  // namespace vt::sitepages

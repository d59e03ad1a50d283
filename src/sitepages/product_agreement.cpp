/*
 * Turns the installed agreement file into HTML for a read-only back-office screen. The text passes
 * through line-end normalization and a line-by-line heading conversion, and the result is then
 * returned as markup or escaped inside a pre element. A failed read travels in the error field of
 * ProductAgreement, and the screen replaces it with a general translated message.
 */
#include "sitepages/product_agreement.h"

#include <array>
#include <vector>

#include "core/i18n/install_bundles.h"
#include "core/i18n/translate.h"
#include "core/session/request_locale.h"
#include "core/view/page_data.h"
#include "core/view/render.h"
#include "platform/base/ascii.h"
#include "platform/base/utf8.h"
#include "platform/base/whole_file.h"
#include "platform/http/escape.h"

namespace vt::sitepages {

using namespace vt::core;

namespace {

struct HeadingMarker {
  std::string_view prefix;
  std::string_view tag;
};
// Longest first, so "### " is never read as a level-1 marker.
constexpr std::array<HeadingMarker, 3> kHeadingMarkers{{{"### ", "h3"}, {"## ", "h2"}, {"# ", "h1"}}};

// The searched text must not be empty, or it would match at every position and the loop would not
// end. The search resumes behind the inserted text, so a replacement is not itself replaced again.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Needs the space after the marks: "## Fees" becomes an h2 holding "Fees", while "##Fees" and
// "#### Fees" match no prefix and come back untouched, indentation included.
std::string convertLine(std::string_view line) {
  std::string_view t = utf8::trimSpace(line);
  for (const HeadingMarker& m : kHeadingMarkers) {
    if (!t.starts_with(m.prefix)) continue;
    std::string_view rest = utf8::trimSpace(t.substr(m.prefix.size()));
    if (rest.empty()) return std::string(line);
    return "<" + std::string(m.tag) + ">" + http::htmlEscape(rest) + "</" + std::string(m.tag) + ">";
  }
  return std::string(line);
}

}  // namespace

std::string convertAgreementMarkdownHeadings(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find('\n', start);
    out += convertLine(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    out += '\n';
    start = end + 1;
  }
  return std::string(utf8::trimSpace(out));
}

std::string FormatProductAgreementHTML(std::string_view text) {
  const std::string normalized = replaceAll(std::string(text), "\r\n", "\n");
  std::string_view body = utf8::trimSpace(normalized);
  if (body.empty()) return "";
  std::string converted = convertAgreementMarkdownHeadings(body);
  // The lowercase copy serves the search only, so an uppercase P tag counts as markup too while
  // the returned text keeps its case.
  const std::string lower = lowerAscii(converted);
  for (std::string_view tag : {"<p", "<h1", "<h2", "<h3"}) {
    if (lower.find(tag) != std::string::npos) return converted;
  }
  // A converted heading would have matched above, so no heading text is escaped twice here.
  return "<pre class=\"product-agreement-pre\">" + http::htmlEscape(converted) + "</pre>";
}

ProductAgreement LoadProductAgreementHTML(std::string_view locale) {
  ProductAgreement out;
  // Set before the read, so that the screen can name the file even when reading fails.
  out.path = InstallAgreementPath(locale);
  auto text = readWholeFile(out.path);
  if (!text) {
    out.error = text.error().message;
    return out;
  }
  out.html = FormatProductAgreementHTML(*text);
  return out;
}

Map productAgreementScreenData(const ProductAgreement& agreement) {
  return Map{{"Active", "product_agreement"},
             {"AgreementHTML", TrustedHtml{agreement.html}},
             {"AgreementSourcePath", agreement.path},
             {"FlashError", agreement.error.empty() ? std::string() : T("admin.product_agreement.read_failed")}};
}

void adminProductAgreement(http::Request& req, http::Response& res, const MemberContext&) {
  Map data = productAgreementScreenData(LoadProductAgreementHTML(ResolveLocale(&req)));
  renderHTML(req, res, "admin/product_agreement.html",
             baseTemplateData(req, T("admin.nav.product_agreement"), "admin", std::move(data)));
}

}  // namespace vt::sitepages

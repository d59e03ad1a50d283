#pragma once
// The product's user agreement (a Markdown file of the deployment under ./install) shown
// read-only in the back office.
#include <string>
#include <string_view>

#include "core/route/route_context.h"
#include "platform/base/error.h"
#include "platform/base/value.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::sitepages {

struct ProductAgreement {
  std::string html;  // empty when the file could not be read
  std::string path;  // the file tried
  std::string error;
};

ProductAgreement LoadProductAgreementHTML(std::string_view locale);
// Headings become h1 to h3; text with no markup at all is shown escaped in a pre element.
std::string FormatProductAgreementHTML(std::string_view text);
std::string convertAgreementMarkdownHeadings(std::string_view text);
// The screen's own data: the agreement, the file it came from, and the read failure only when
// the file could not be read (the error itself is not shown).
Map productAgreementScreenData(const ProductAgreement& agreement);

// /admin/product-agreement: GET and HEAD; others 405.
void adminProductAgreement(http::Request& req, http::Response& res, const core::MemberContext& ctx);

}  // namespace vt::sitepages

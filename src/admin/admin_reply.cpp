/*
 * Turns the outcome of back-office actions into text and replies, and prepares the values screens
 * share. A bulk action feeds each row's Status to record and then asks summary for one message.
 * adminActionReply sends such a message as JSON or, through withFlash, in a redirect, where
 * adminScreenData picks it up from the query of the next page.
 */
#include "admin/admin_reply.h"

#include "core/i18n/translate.h"
#include "core/web/json_reply.h"
#include "core/web/request_helpers.h"
#include "db/convert.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "platform/http/escape.h"

namespace vt::admin {

using namespace vt::db;
using namespace vt::core;

void AdminBulkTally::record(const Status& outcome) {
  if (outcome) {
    ++done;
    return;
  }
  ++skipped;
  const Error& error = outcome.error();
  // Tested before the general kinds below, so a busy or unreachable database gets its own text
  // rather than the internal-error one.
  if (isDatabaseUnavailable(error)) {
    logf("[admin bulk] %s", error.message.c_str());
    lastError = T(isDatabaseBusy(error.condition) ? "database_busy_message" : "site_unavailable_message");
    return;
  }
  if (error.kind == ErrorKind::Internal || error.kind == ErrorKind::Unavailable) {
    logf("[admin bulk] %s", error.message.c_str());
    lastError = T("error_internal_message");
    return;
  }
  lastError = error.message;
}

std::string AdminBulkTally::summary(std::string_view area) const {
  std::string text = Tn(std::string(area) + ".bulk_ok", done);
  if (skipped > 0) {
    text += Tf(std::string(area) + ".bulk_skip", skipped);
    if (!lastError.empty()) text += "（" + lastError + "）";
  }
  return text;
}

std::string withFlash(std::string_view target, std::string_view message) {
  std::string out(target);
  if (message.empty()) return out;
  // "/a" continues with "?", "/a?x=1" with "&".
  out += out.find('?') == std::string::npos ? "?" : "&";
  out += "flash=" + http::queryEscape(message);
  return out;
}

void adminActionReply(const http::Request& req, http::Response& res, int status, std::string_view message,
                      std::string_view target) {
  if (adminIsAjax(req)) {
    jsonMsg(res, status, status < 400, message);
    return;
  }
  res.redirect(req, withFlash(target, message), 302);
}

Map adminScreenData(const http::Request& req, std::string_view active, Map data) {
  data["Active"] = std::string(active);
  // try_emplace leaves a Flash the screen has already set, while Active above is always
  // overwritten.
  data.try_emplace("Flash", req.query().get("flash"));
  return data;
}

int64_t adminPageNumber(const http::Request& req) {
  const int64_t page = parseInt64Clamped(utf8::trimmedCopy(req.query().get("page")));
  return page < 1 ? 1 : page;
}

std::string cutBytesAtCharBoundary(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  std::size_t end = maxBytes;
  // Step back over continuation bytes, then drop the lead byte whose character would straddle.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

}  // namespace vt::admin

#include "core/view/server_busy.h"

#include <string>

#include "core/i18n/translate.h"
#include "core/web/json_reply.h"
#include "core/web/request_helpers.h"
#include "platform/http/escape.h"

namespace vt::core {

void writeServerBusy(const http::Request& req, http::Response& res) {
  res.setHeader("Cache-Control", "no-store");
  const std::string message = T("server_busy_message");
  if (wantsJSONReply(req, res)) {
    // structure-allow(server-error): the server's refusal before any route, which it sends as 503 whatever is written
    return writeErrData(res, 503, 503, message);
  }
  const std::string title = http::htmlEscape(T("site_unavailable_title"));
  std::string page = "<!DOCTYPE html>\n<html lang=\"" + http::htmlEscape(htmlLang()) + "\">\n<head>\n";
  page += "<meta charset=\"utf-8\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  page += "<title>" + title + "</title>\n</head>\n<body>\n<h1>" + title + "</h1>\n";
  page += "<p>" + http::htmlEscape(message) + "</p>\n</body>\n</html>\n";
  // structure-allow(server-error): the server's refusal before any route, which it sends as 503 whatever is written
  res.write(503, "text/html; charset=utf-8", std::move(page));
}

}  // namespace vt::core

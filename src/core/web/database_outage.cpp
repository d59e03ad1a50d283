/*
 * Replaces a request's response with a 503 when the database turned out to be unreachable while it
 * was handled. The middleware clears the worker thread's mark, runs the handler and takes the mark
 * again. If it is set, the handler's response is dropped and respondDatabaseUnavailable writes
 * JSON or the retry page instead.
 */
#include "core/web/database_outage.h"

#include <string>

#include "core/i18n/translate.h"
#include "core/view/render.h"
#include "core/web/json_reply.h"
#include "platform/base/ascii.h"
#include "platform/mysql/link_watch.h"

namespace vt {

namespace {

bool wantsJSON(const http::Request& req, const http::Response& written) {
  if (req.path.starts_with("/api/")) return true;
  if (lowerAscii(written.headers.get("Content-Type")).starts_with("application/json")) return true;
  if (equalFoldAscii(req.header("X-Requested-With"), "XMLHttpRequest")) return true;
  const std::string accept = lowerAscii(req.header("Accept"));
  // A caller that accepts both types gets the page; JSON goes only to one that names it without
  // text/html.
  return accept.find("application/json") != std::string::npos && accept.find("text/html") == std::string::npos;
}

// Where the page's retry button leads: the same page for a read, the home page otherwise.
std::string retryPath(const http::Request& req) {
  const bool read = req.method == "GET" || req.method == "HEAD";
  // A path starting with "//" would be read in a link as the address of another host.
  if (!read || !req.path.starts_with("/") || req.path.starts_with("//")) return "/";
  return req.path;
}

}  // namespace

void respondDatabaseUnavailable(const http::Request& req, http::Response& res) {
  // Decided before res is replaced, because the Content-Type already in its headers counts.
  const bool json = wantsJSON(req, res);
  http::Response fresh;
  fresh.headers = res.headers;
  fresh.headers.remove("Set-Cookie");  // a sign-out or a new session made of the failure must not stick
  fresh.headers.remove("Location");
  fresh.headers.remove("Content-Type");
  res = std::move(fresh);
  res.setHeader("Retry-After", std::to_string(kDatabaseRetryAfterSeconds));
  if (json) {
    writeErrData(res, 503, 503, T("site_unavailable_message"));
  } else {
    TemplateData page{{"Title", T("site_unavailable_title")}, {"Data", Map{{"RetryPath", retryPath(req)}}}};
    renderHTML(res, "public/unavailable.html", std::move(page), 503);
  }
  // Keeps the outage answer from being stored and shown again once the database is back.
  res.setHeader("Cache-Control", "no-store");
}

http::Handler databaseOutageMiddleware(http::Handler next) {
  return [next = std::move(next)](http::Request& req, http::Response& res) {
    // Install paths keep their own answer, even when the database cannot be reached.
    if (req.path.starts_with("/install") || req.path.starts_with("/api/install")) return next(req, res);
    (void)mysql::takeDatabaseUnreachable();  // what earlier work on this worker thread left
    // The headers as the outer layers left them; putting them back drops whatever the handler
    // added before it failed.
    const http::Headers outer = res.headers;
    next(req, res);
    if (!mysql::takeDatabaseUnreachable()) return;
    res.headers = outer;
    respondDatabaseUnavailable(req, res);
  };
}

}  // namespace vt

#include "core/view/error_reply.h"

#include <string>

#include "core/i18n/translate.h"
#include "core/view/database_outage.h"
#include "core/view/render.h"
#include "core/web/json_reply.h"
#include "core/web/request_helpers.h"
#include "platform/base/log.h"
#include "platform/http/escape.h"

namespace vt::core {

namespace {

// A service of the site's own that is busy or not set up: worth asking again a little later.
constexpr int kServiceBusyRetryAfterSeconds = 5;

// Where the retry link leads: the same page for a read, the home page otherwise.
std::string retryPath(const http::Request& req) {
  // structure-allow(method-test): the error mapper sends a failed read back to itself
  const bool read = req.method == "GET" || req.method == "HEAD";
  if (!read || !req.path.starts_with("/") || req.path.starts_with("//")) return "/";
  return req.path;
}

void answer(const http::Request& req, http::Response& res, int status, std::string_view title,
            std::string_view message) {
  if (wantsJSONReply(req, res)) return writeErrData(res, status, status, message);
  renderFailurePage(req, res, status, title, message);
}

// The text of `key` when the error names one, else the kind's general one.
std::string textOr(std::string_view key, std::string_view fallbackKey) { return T(key.empty() ? fallbackKey : key); }

// A page asked for while signed out: the login page, which comes back to it after a read.
void answerSignedOut(const http::Request& req, http::Response& res, const Error& err) {
  if (wantsJSONReply(req, res)) return writeErrData(res, 401, 401, textOr(err.message, "please_login"));
  // structure-allow(method-test): the error mapper brings the member back only to a page that was read
  const bool read = req.method == "GET" || req.method == "HEAD";
  std::string back = req.rawPath.empty() ? std::string("/") : req.rawPath;
  if (!req.rawQuery.empty()) back += "?" + req.rawQuery;
  res.redirect(req, read ? "/login?redirect=" + http::queryEscape(back) : std::string("/login"), 302);
}

}  // namespace

void renderFailurePage(const http::Request& req, http::Response& res, int status, std::string_view title,
                       std::string_view message, std::string_view retry) {
  res.headers.remove("Location");
  TemplateData page{{"Title", title},
                    {"Data", Map{{"StatusCode", status},
                                 {"Message", message},
                                 {"RetryPath", retry.empty() ? retryPath(req) : std::string(retry)}}}};
  renderHTML(req, res, "public/unavailable.html", std::move(page), status);
}

void respondError(const http::Request& req, http::Response& res, const Error& err, const NotDone& notDone) {
  // Whatever kind a caller gave it: a database that is busy or out is no fault of the request or
  // of the site, and the client may try again.
  if (isDatabaseUnavailable(err)) {
    logf("[%s %s] database unavailable: %s", req.method.c_str(), req.rawPath.c_str(), err.message.c_str());
    if (isDatabaseBusy(err.condition)) return respondDatabaseBusy(req, res, notDone);
    if (err.condition == DbCondition::ReadOnly) return respondDatabaseReadOnly(req, res, notDone);
    return respondDatabaseUnavailable(req, res, notDone);
  }
  switch (err.kind) {
    case ErrorKind::NotFound:
      if (wantsJSONReply(req, res)) return writeErrData(res, 404, 404, T("error_not_found_message"));
      return renderNotFound(req, res);
    case ErrorKind::InvalidInput:
      return answer(req, res, 400, T("error_invalid_request"), T(err.message));
    case ErrorKind::Conflict:
      return answer(req, res, 409, T("error_conflict_title"), T(err.message));
    case ErrorKind::Unavailable:
      logf("[%s %s] unavailable: %s", req.method.c_str(), req.rawPath.c_str(), err.message.c_str());
      if (err.shownKey.empty()) return respondDatabaseUnavailable(req, res);
      // structure-allow(server-error): the error mapper, the one place that turns a kind into a status
      answer(req, res, 503, T("site_unavailable_title"), T(err.shownKey));
      res.setHeader("Retry-After", std::to_string(kServiceBusyRetryAfterSeconds));
      res.setHeader("Cache-Control", "no-store");
      return;
    case ErrorKind::Unauthorized:
      return answerSignedOut(req, res, err);
    case ErrorKind::Forbidden:
      return answer(req, res, 403, T("error_forbidden_title"), textOr(err.message, "error_forbidden_message"));
    case ErrorKind::TooMany:
      // The caller sets Retry-After: the window that refused knows when it opens again.
      answer(req, res, 429, T("error_too_many_title"), textOr(err.message, "error_too_many_message"));
      res.setHeader("Cache-Control", "no-store");
      return;
    case ErrorKind::Internal:
    case ErrorKind::BadGateway:
      break;
  }
  logf("[%s %s] %s", req.method.c_str(), req.rawPath.c_str(), err.message.c_str());
  res.headers.remove("Set-Cookie");  // nothing a failed request decided may stick
  // structure-allow(server-error): the error mapper, the one place that turns a kind into a status
  const int status = err.kind == ErrorKind::BadGateway ? 502 : 500;
  answer(req, res, status, T("error_internal_title"), textOr(err.shownKey, "error_internal_message"));
  res.setHeader("Cache-Control", "no-store");
}

}  // namespace vt::core

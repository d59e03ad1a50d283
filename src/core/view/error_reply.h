#pragma once
// The one place that turns an Error into the reply, in the request's own form: a page for a
// browser, JSON for /api/, AJAX and JSON-accepting calls. Handlers pass a failure on to here
// instead of answering "empty" or "not found" for it.
#include <string_view>

#include "platform/base/error.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::core {

// What the reply to a failed write says of it where the general text would leave a person
// believing it done (a sign-out that did not happen): the language key of the text heading the
// reply, and where its "Try again" leads. Left empty: the general heading, and for a write the
// home page.
struct NotDone {
  std::string_view headingKey;
  std::string_view retryPath;
};

// A database that is busy or out (isDatabaseBusy, isDatabaseOut), whatever the error's kind: the
// 503 busy or outage reply, with Retry-After. Otherwise by kind: NotFound: the 404 page or a JSON
// 404. InvalidInput (400) and Conflict (409): the message is a language key or a text meant for
// the user. Unavailable: the 503 outage reply. Unauthorized: JSON 401, or for a page the login
// page (coming back to a page that was read). Forbidden (403) and TooMany (429): the message is a
// language key, or empty for the kind's general text; a TooMany caller sets Retry-After. Internal
// (500) and BadGateway (502): the message is logged with the request's method and path, and the
// user sees the text of the error's shownKey, else a generic one. Unavailable with a shownKey is a
// 503 with that text and Retry-After (a service of the site's own is not set up or busy) instead
// of the database outage reply. A write whose failure must read as not done names notDone: a
// database busy or out is then headed by its text (JSON: that text before the database's) and the
// retry leads to its path.
void respondError(const http::Request& req, http::Response& res, const Error& err, const NotDone& notDone = {});

// Refused for the request's own sake (missing, invalid, clashing): the message is meant for the
// asker and a screen may show it in its own way. Anything else goes to respondError unshown, and
// so does a database that is busy or out, whatever kind a caller gave the failure.
inline bool isRefusal(const Error& err) {
  if (isDatabaseUnavailable(err)) return false;
  return err.kind == ErrorKind::NotFound || err.kind == ErrorKind::InvalidInput || err.kind == ErrorKind::Conflict;
}

// The bare page of a request the site could not serve (no navigation, as the database may be
// down): status code, heading, text and a retry link (to retryPath when given), replacing anything
// written to res.
void renderFailurePage(const http::Request& req, http::Response& res, int status, std::string_view title,
                       std::string_view message, std::string_view retryPath = {});

}  // namespace vt::core

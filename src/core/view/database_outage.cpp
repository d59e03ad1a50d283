/*
 * Turns database failures into 503 replies with Retry-After, as JSON or as a page. The outage
 * middleware runs the handler, then asks the thread's unreachable mark whether the database failed
 * meanwhile, and if so replaces the handler's reply. The three respond functions share one writer
 * and differ in wait time and text. A second middleware sets a time limit on database waits for
 * the handlers inside it.
 */
#include "core/view/database_outage.h"

#include <string>

#include "core/i18n/translate.h"
#include "core/view/error_reply.h"
#include "core/web/json_reply.h"
#include "core/web/request_helpers.h"
#include "platform/mysql/link_watch.h"

namespace vt::core {

namespace {

bool isInstallWizard(const http::Request& req) {
  return req.path.starts_with("/install") || req.path.starts_with("/api/install");
}

void answerDatabaseFailure(const http::Request& req, http::Response& res, int retryAfterSeconds,
                           std::string_view messageKey, const NotDone& notDone) {
  // Decided before res is replaced, since the choice looks at the response as well as the request.
  const bool json = wantsJSONReply(req, res);
  http::Response fresh;
  fresh.headers = res.headers;
  fresh.headers.remove("Set-Cookie");  // a sign-out or a new session made of the failure must not stick
  fresh.headers.remove("Location");
  fresh.headers.remove("Content-Type");
  res = std::move(fresh);
  res.setHeader("Retry-After", std::to_string(retryAfterSeconds));
  const bool told = !notDone.headingKey.empty();
  if (json) {
    // JSON has one message field, so the heading and the database's text are joined in it; the
    // page shows them separately.
    const std::string message = told ? Tf("not_done_message", T(notDone.headingKey), T(messageKey)) : T(messageKey);
    // structure-allow(server-error): the error mapper's outage reply
    writeErrData(res, 503, 503, message);
  } else {
    // structure-allow(server-error): the error mapper's outage reply
    renderFailurePage(req, res, 503, T(told ? notDone.headingKey : "site_unavailable_title"), T(messageKey),
                      notDone.retryPath);
  }
  res.setHeader("Cache-Control", "no-store");
}

}  // namespace

void respondDatabaseUnavailable(const http::Request& req, http::Response& res, const NotDone& notDone) {
  answerDatabaseFailure(req, res, kDatabaseRetryAfterSeconds, "site_unavailable_message", notDone);
  // This is the outage reply, with what did not happen said: the outage layer must not replace it
  // with its general one.
  if (!notDone.headingKey.empty()) (void)mysql::takeDatabaseUnreachable();
}

void respondDatabaseBusy(const http::Request& req, http::Response& res, const NotDone& notDone) {
  answerDatabaseFailure(req, res, kDatabaseBusyRetryAfterSeconds, "database_busy_message", notDone);
}

void respondDatabaseReadOnly(const http::Request& req, http::Response& res, const NotDone& notDone) {
  answerDatabaseFailure(req, res, kDatabaseRetryAfterSeconds, "database_read_only_message", notDone);
}

http::Handler databaseOutageMiddleware(http::Handler next) {
  return [next = std::move(next)](http::Request& req, http::Response& res) {
    if (isInstallWizard(req)) return next(req, res);
    (void)mysql::takeDatabaseUnreachable();  // what earlier work on this worker thread left
    // Taken before the handler runs, so that headers it adds or changes are dropped with its reply
    // while those of outer layers survive.
    const http::Headers outer = res.headers;
    next(req, res);
    if (!mysql::takeDatabaseUnreachable()) return;
    res.headers = outer;
    respondDatabaseUnavailable(req, res);
  };
}

http::Handler databaseWaitBoundMiddleware(http::Handler next, std::chrono::milliseconds wait) {
  return [next = std::move(next), wait](http::Request& req, http::Response& res) {
    if (isInstallWizard(req)) return next(req, res);
    // A default time point means no arrival time was recorded; the wait then counts from now.
    const auto arrived =
        req.receivedAt == std::chrono::steady_clock::time_point{} ? std::chrono::steady_clock::now() : req.receivedAt;
    // Must stay in scope until next returns. Counting from arrival means that, with a wait of 10
    // s, a request that queued for 4 s has 6 s left.
    mysql::DatabaseWaitBound bound(arrived + wait);
    next(req, res);
  };
}

}  // namespace vt::core

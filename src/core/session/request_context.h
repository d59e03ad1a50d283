#pragma once
// What one request works with, gathered once at its start by requestContextMiddleware: the
// database handle, the configuration snapshot, the locale, the signed-in user (looked up on
// first use, then kept for the rest of the request) and the site's work that outlives requests.
// Handlers and services take it from the request instead of the process-wide getters; tests
// attach their own.
#include <memory>
#include <optional>
#include <string>

#include "core/config/config.h"
#include "core/session/session_user.h"
#include "db/database.h"
#include "platform/http/handler.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::services {
// The App's background executor, outside-call lane and mail outbox (services/site_work): made
// above this layer, only carried here for the handlers.
class SiteWork;
}  // namespace vt::services

namespace vt::core {

class RequestContext {
 public:
  RequestContext(std::shared_ptr<db::Database> db, std::shared_ptr<const Config> config, std::string locale,
                 SessionCookies cookies, services::SiteWork* work = nullptr);

  // Null while the database is not open (before installation, in tests without one).
  const std::shared_ptr<db::Database>& db() const { return db_; }
  // Null before a configuration was loaded.
  const std::shared_ptr<const Config>& config() const { return config_; }
  const std::string& locale() const { return locale_; }
  // The configuration values most handlers ask for; false and empty without a configuration.
  bool debug() const { return config_ && config_->app.debug; }
  std::string objectPublicURL() const { return config_ && config_->r2 ? config_->r2->publicURL : ""; }
  // The signed-in user; asked once per request (again once the request must hold its access fresh,
  // db/kept/request_authorization.h).
  const std::optional<SessionUser>& user() const;
  // The site's work; null only in a test that attached none.
  services::SiteWork* work() const { return work_; }

 private:
  std::shared_ptr<db::Database> db_;
  std::shared_ptr<const Config> config_;
  std::string locale_;
  SessionCookies cookies_;
  services::SiteWork* work_;
  // A request runs on one worker thread, so the lazy lookup needs no lock.
  mutable std::optional<std::optional<SessionUser>> user_;
  mutable bool userReadFresh_ = false;
};

// The context attached to req, or null (a request built by a test, the install mode). A route's
// handler is handed its context; this is for the layers that serve requests with or without one.
const RequestContext* requestContext(const http::Request& req);
// The secret of the public references under `config`; blank when it is null, so every reference
// fails as with no configuration loaded.
std::string refSecretOf(const Config* config);
void attachRequestContext(http::Request& req, std::shared_ptr<const RequestContext> context);

// Attaches a context made of the site's database handle `db` (none: the published one, as each
// request finds it), the current configuration (with the page settings the database stores, see
// core/settings/page_settings.h), the locale bound to the worker thread, the request's login
// cookies and the site's work; runs inside the locale layer.
http::Handler requestContextMiddleware(http::Handler next, services::SiteWork& work,
                                       std::shared_ptr<db::Database> db = nullptr);

}  // namespace vt::core

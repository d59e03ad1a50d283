#include "core/session/request_context.h"

#include "core/config/config_store.h"
#include "core/i18n/translate.h"
#include "core/settings/page_settings.h"
#include "db/kept/request_authorization.h"

namespace vt::core {

using namespace db;

RequestContext::RequestContext(std::shared_ptr<Database> db, std::shared_ptr<const Config> config, std::string locale,
                               SessionCookies cookies, services::SiteWork* work)
    : db_(std::move(db)),
      config_(std::move(config)),
      locale_(std::move(locale)),
      cookies_(std::move(cookies)),
      work_(work) {}

const std::optional<SessionUser>& RequestContext::user() const {
  // Looked up again once the request must hold its access fresh, if it was looked up before.
  const db::RequestAuthorization* authorization = db::RequestAuthorization::current();
  const bool fresh = authorization && authorization->readsFresh();
  if (user_ && (userReadFresh_ || !fresh)) return *user_;
  // Without a database (the install mode) nobody is signed in.
  // structure-allow(database-presence): the context the middleware makes holds no database before installation
  user_ = db_ ? lookupSessionUser(*db_, cookies_) : std::nullopt;
  userReadFresh_ = fresh;
  return *user_;
}

const RequestContext* requestContext(const http::Request& req) {
  // structure-allow(context-read-back): the one reader of what the middleware attached
  return static_cast<const RequestContext*>(req.appContext.get());
}

std::string refSecretOf(const Config* config) { return config ? config->app.itemURLSecret : std::string(); }

void attachRequestContext(http::Request& req, std::shared_ptr<const RequestContext> context) {
  req.appContext = std::move(context);
}

http::Handler requestContextMiddleware(http::Handler next, services::SiteWork& work, std::shared_ptr<Database> site) {
  return [next = std::move(next), &work, site = std::move(site)](http::Request& req, http::Response& res) {
    std::shared_ptr<Database> db = site ? site : GetDB();
    // The settings pages show are the database's: laid over the file's snapshot.
    // structure-allow(database-presence): before the contract layer a request may find no database open
    std::shared_ptr<const Config> config = db ? withPageSettings(*db, GetConfig()) : GetConfig();
    attachRequestContext(req, std::make_shared<const RequestContext>(std::move(db), std::move(config), CurrentLocale(),
                                                                     sessionCookies(req), &work));
    next(req, res);
  };
}

}  // namespace vt::core

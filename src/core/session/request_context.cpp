#include "core/session/request_context.h"

#include "core/config/config_store.h"
#include "core/i18n/translate.h"
#include "core/settings/page_settings.h"

namespace vt::core {

using namespace db;

RequestContext::RequestContext(std::shared_ptr<Database> db, std::shared_ptr<const Config> config, std::string locale,
                               SessionCookies cookies)
    : db_(std::move(db)), config_(std::move(config)), locale_(std::move(locale)), cookies_(std::move(cookies)) {}

const std::optional<SessionUser>& RequestContext::user() const {
  // Without a database (the install mode) nobody is signed in.
  if (!user_) user_ = db_ ? lookupSessionUser(*db_, cookies_) : std::nullopt;
  return *user_;
}

const RequestContext* requestContext(const http::Request& req) {
  return static_cast<const RequestContext*>(req.appContext.get());
}

const Config* requestConfig(const http::Request& req) {
  const RequestContext* context = requestContext(req);
  return context ? context->config().get() : nullptr;
}

std::string requestRefSecret(const http::Request& req) { return refSecretOf(requestConfig(req)); }

std::string refSecretOf(const Config* config) { return config ? config->app.itemURLSecret : std::string(); }

void attachRequestContext(http::Request& req, std::shared_ptr<const RequestContext> context) {
  req.appContext = std::move(context);
}

http::Handler requestContextMiddleware(http::Handler next) {
  return [next = std::move(next)](http::Request& req, http::Response& res) {
    std::shared_ptr<Database> db = GetDB();
    // The settings pages show are the database's: laid over the file's snapshot.
    std::shared_ptr<const Config> config = withPageSettings(db.get(), GetConfig());
    attachRequestContext(req, std::make_shared<const RequestContext>(std::move(db), std::move(config), CurrentLocale(),
                                                                     sessionCookies(req)));
    next(req, res);
  };
}

}  // namespace vt::core

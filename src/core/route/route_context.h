#pragma once
// What the handler of a declared route works with. The route table says who may call a route;
// the contract layer (route_handler.h) checks it before the handler runs and hands the handler
// one of these, so the handler never asks again whether there is a database, a configuration or
// a signed-in user.
#include <memory>
#include <optional>
#include <string>

#include "core/config/config.h"
#include "core/session/request_context.h"
#include "core/session/session_user.h"
#include "db/database.h"
#include "db/kept/request_authorization.h"

namespace vt::core {

// Every declared route: the database and the configuration are there.
class RouteContext {
 public:
  // `request` holds a database handle and a configuration; the contract layer sees to that.
  explicit RouteContext(const RequestContext& request) : request_(request) {}

  db::Database& db() const { return *request_.db(); }
  // The handle itself, for work that outlives the request (a background mail, an AI refresh).
  const std::shared_ptr<db::Database>& dbHandle() const { return request_.db(); }
  const Config& config() const { return *request_.config(); }
  const std::shared_ptr<const Config>& configHandle() const { return request_.config(); }
  const std::string& locale() const { return request_.locale(); }
  bool debug() const { return config().app.debug; }
  // The secret of the public references in item and article addresses.
  const std::string& refSecret() const { return config().app.itemURLSecret; }
  // The object store's configured public base ("" without an r2 section).
  std::string objectPublicURL() const { return request_.objectPublicURL(); }
  // Whoever is signed in, if anyone: a route open to visitors may still serve members differently.
  const std::optional<SessionUser>& viewer() const { return request_.user(); }
  // The access the viewer was granted from kept values (the session's account row, the group's
  // rights) confirmed against the database now, or its refusal (401 the session, 403 a right):
  // asked before what a write would not confirm, privileged or private content on a visitor route,
  // a paid link. Nothing to read for a guest, or once confirmed.
  [[nodiscard]] Status confirmAccess() const { return db::confirmKeptAccess(db()); }
  // The site's background work and mail outbox (services/site_work/site_work.h), for what a
  // handler starts that outlives the request. The site's middleware always attaches it; a test
  // that calls a handler using it attaches one of its own.
  services::SiteWork& work() const { return *request_.work(); }

 private:
  const RequestContext& request_;
};

// Member and administrator routes: someone is signed in (an administrator on an administrator
// route).
class MemberContext : public RouteContext {
 public:
  MemberContext(const RequestContext& request, const SessionUser& user) : RouteContext(request), user_(user) {}

  const SessionUser& user() const { return user_; }

 private:
  const SessionUser& user_;
};

}  // namespace vt::core

#include "core/route/route_handler.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/route/posted_text.h"
#include "core/route/rate_window.h"
#include "core/session/named_account.h"
#include "core/view/error_reply.h"
#include "core/web/client_address.h"
#include "core/web/request_helpers.h"
#include "db/kept/request_authorization.h"
#include "platform/base/changes_made.h"
#include "platform/base/log.h"

namespace vt::core {

namespace {

struct Route {
  RouteContract contract;
  RouteHandler handler;
};

// The caller a rate window counts: the member, else the client's key.
std::string rateCaller(const http::Request& req, const SessionUser* user) {
  if (user) return "member:" + std::to_string(user->ID);
  return "address:" + clientKey(req);
}

// The windows a request was counted in, taken back when it wrote nothing (or when another window
// refused it).
class TakenWindows {
 public:
  TakenWindows(db::Database& db, std::string caller) : db_(db), caller_(std::move(caller)) {}
  TakenWindows(const TakenWindows&) = delete;
  TakenWindows& operator=(const TakenWindows&) = delete;

  void add(const RateWindow& window) { taken_.push_back(&window); }
  // Takes back every use counted, or only those of windows that count writes.
  void giveBack(bool onlyWrites) {
    for (const RateWindow* window : taken_) {
      if (onlyWrites && window->counts() != WindowCounts::Writes) continue;
      logIfFailed(window->giveBack(db_, caller_), "[rate window] taking back a use");
    }
    taken_.clear();
  }
  const std::string& caller() const { return caller_; }

 private:
  db::Database& db_;
  std::string caller_;
  std::vector<const RateWindow*> taken_;
};

// A caller over one of the windows, answered in the route's form.
void refuseOverWindow(const RouteContract& contract, http::Request& req, http::Response& res,
                      const RequestContext& context, const RateWindow& window, std::chrono::seconds wait) {
  res.setHeader("Retry-After", std::to_string(wait.count()));
  const Error refusal{window.messageKey(), ErrorKind::TooMany};
  if (contract.windowRefusal()) return contract.windowRefusal()(req, res, RouteContext(context), refusal);
  respondError(req, res, refusal);
}

// Counts the request in each window that counts it; false when one refused it (or could not be
// read), after answering and taking back what the others counted.
bool takeWindows(const RouteContract& contract, http::Request& req, http::Response& res, const RequestContext& context,
                 TakenWindows& taken) {
  for (const WindowUse& use : contract.windows()) {
    if (use.counts && !use.counts(req)) continue;
    const auto wait = use.window->take(*context.db(), taken.caller(), RateWindow::Clock::now());
    if (wait && !*wait) {
      taken.add(*use.window);
      continue;
    }
    taken.giveBack(false);
    if (!wait) {
      respondError(req, res, wait.error());
    } else {
      refuseOverWindow(contract, req, res, context, *use.window, **wait);
    }
    return false;
  }
  return true;
}

void callHandler(const Route& route, http::Request& req, http::Response& res, const RequestContext* context,
                 const SessionUser* user) {
  if (const auto* old = std::get_if<http::Handler>(&route.handler.target())) return (*old)(req, res);
  // What the new shapes are promised; in a running site every request has both.
  // structure-allow(database-presence): the contract layer makes sure of what it promises the handler
  if (!context || !context->db() || !context->config()) {
    return respondError(req, res, fail("route served without its database or configuration").error());
  }
  if (const auto* visitor = std::get_if<VisitorHandler>(&route.handler.target())) {
    return (*visitor)(req, res, RouteContext(*context));
  }
  std::get<MemberHandler>(route.handler.target())(req, res, MemberContext(*context, *user));
}

void serve(const Route& route, http::Request& req, http::Response& res) {
  const RouteContract& contract = route.contract;
  // What grants this request access is confirmed before it acts on it; the back office holds it
  // fresh from the database throughout, reads included.
  db::RequestAuthorizationScope authorization;
  if (contract.access() == Access::Administrator) authorization.request().readFreshFromNowOn();
  // structure-allow(method-test): the contract layer answers a method the route does not take
  if (!contract.admitsMethod(req.method)) return res.error(405, "method");
  // structure-allow(context-read-back): the contract layer takes what the middleware attached
  const RequestContext* context = requestContext(req);
  // Only a visitor route of the old shape serves without a context (the install wizard, which
  // runs before there is a site).
  if (!context && !(contract.access() == Access::Visitor && route.handler.oldShape())) {
    return respondError(req, res, fail("no request context attached").error());
  }
  const SessionUser* user = nullptr;
  if (contract.access() != Access::Visitor) {
    const std::optional<SessionUser>& signedIn = context->user();
    if (!signedIn) return contract.refused().signedOut(req, res);
    if (contract.access() == Access::Administrator) {
      if (!signedIn->isAdmin()) return contract.refused().notAdministrator(req, res);
      // The hook is promised the configuration a handler is; without one the handler's own check answers.
      if (contract.refused().admitted && context->config()) {
        contract.refused().admitted(req, res, MemberContext(*context, *signedIn));
      }
    }
    user = &*signedIn;
  } else if (context && context->user()) {
    user = &*context->user();
  }
  if (req.bodyPending) {
    req.bodyAdmitted = true;
    return;
  }
  // Whatever a member's route shows or does is theirs alone: the session a kept row granted is
  // confirmed first (the back office read it fresh already), with the account the request names.
  const bool namesAccount = contract.accountNamed() && req.body.size() <= contract.bodyCap();
  const NamedAccount named(namesAccount ? contract.accountNamed()(req) : 0);
  if (user && contract.access() != Access::Visitor) {
    if (Status confirmed = db::confirmKeptAccess(*context->db()); !confirmed) {
      if (confirmed.error().kind == ErrorKind::Unauthorized) return contract.refused().signedOut(req, res);
      return respondError(req, res, confirmed.error());
    }
  }
  if (req.body.size() > contract.bodyCap()) {
    if (contract.tooLarge()) return contract.tooLarge()(req, res);
    return res.error(413, "413 " + std::string(http::statusText(413)));
  }
  if (Status text = checkPostedText(req); !text) return respondError(req, res, text.error());
  if (contract.windows().empty()) return callHandler(route, req, res, context, user);
  // structure-allow(database-presence): the contract layer counts windows only where a database is open
  if (!context || !context->db()) return respondError(req, res, fail("rate windows without a database").error());
  TakenWindows taken(*context->db(), rateCaller(req, user));
  if (!takeWindows(contract, req, res, *context, taken)) return;
  const uint64_t changesBefore = changesMadeOnThisThread();
  callHandler(route, req, res, context, user);
  // A window counts what was done: a request refused for its form, its captcha or a clash wrote
  // nothing and gets its use back.
  if (changesMadeOnThisThread() == changesBefore) taken.giveBack(true);
}

}  // namespace

Result<http::Handler> contractHandler(RouteContract contract, RouteHandler handler) {
  if (handler.needsMember() && contract.access() == Access::Visitor) {
    return fail("a handler that needs a signed-in member is declared on a visitor route");
  }
  auto route = std::make_shared<const Route>(Route{std::move(contract), std::move(handler)});
  return http::Handler([route](http::Request& req, http::Response& res) { serve(*route, req, res); });
}

Status registerDeclaredRoutes(http::Router& router, const std::vector<DeclaredRoute>& routes) {
  for (const DeclaredRoute& route : routes) {
    auto handler = contractHandler(route.contract, route.handler);
    if (!handler) return fail(handler.error().within(route.pattern));
    if (auto st = router.handle(route.pattern, std::move(*handler), route.contract.bodyRule()); !st) return st;
  }
  return {};
}

}  // namespace vt::core

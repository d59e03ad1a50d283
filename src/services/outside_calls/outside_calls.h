#pragma once
// The one way out of the process to an outside service (the object store, the file host, the
// official hub, the identity provider, the AI providers, the mail server). Every outgoing call
// needs a net::CallContext, and the only contexts are the ones made here and by BackgroundCalls
// (background_calls.h): each holds a place among the bounded calls to its service and ends by a
// deadline. A service that hangs can therefore hold only a few request workers and a few
// background workers, and a request that finds no free place is answered 503 with Retry-After at
// once; no request waits for a place.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/route/route_context.h"
#include "platform/base/error.h"
#include "platform/http/request.h"
#include "platform/http/response.h"
#include "platform/net/call_context.h"

namespace vt::services {

enum class OutsideService { ObjectStore, FileHost, Hub, IdentityProvider, AI, Mail };

inline constexpr int kOutsideBusyRetryAfterSeconds = 5;

// The caller a request's calls count against: the signed-in member, else the client address.
std::string outsideCaller(const http::Request& req, const core::RouteContext& ctx);
std::string memberCaller(int64_t userID);

// The places of every service for one site's request workers and for its work with threads of its
// own; the site's SiteWork holds them (a test, or a second App, has its own). A place given out
// keeps them alive, so a call may end after the site that made it.
class OutsideCallPlaces : public std::enable_shared_from_this<OutsideCallPlaces> {
 public:
  static std::shared_ptr<OutsideCallPlaces> make();
  ~OutsideCallPlaces();
  OutsideCallPlaces(const OutsideCallPlaces&) = delete;
  OutsideCallPlaces& operator=(const OutsideCallPlaces&) = delete;

  // A call made on a request worker for `caller`; none when the service, the caller's share of
  // it, or the request workers' share of all services is taken.
  std::optional<net::CallContext> requestCall(OutsideService service, std::string_view caller,
                                              std::chrono::milliseconds timeout);
  // A call made by work that has a thread of its own (a package download, the archive index
  // queue's workers, the sweeps): bounded by those threads, counted here and bounded in time.
  Result<net::CallContext> ownThreadCall(OutsideService service, std::string_view job,
                                         std::chrono::milliseconds timeout);
  // Places in use, for tests and diagnostics.
  std::size_t requestCallsInUse(OutsideService service) const;

 private:
  struct Places;
  OutsideCallPlaces();

  std::unique_ptr<Places> places_;
};

// A call for the request being served, on its site's places; none after answering it 503 with
// Retry-After, in its own form (JSON or page), with the service's "busy" text, or with the refusal
// when the database no longer grants the access the request was served from kept values.
std::optional<net::CallContext> beginOutsideCall(const http::Request& req, http::Response& res,
                                                 const core::RouteContext& ctx, OutsideService service,
                                                 std::chrono::milliseconds timeout);
void respondOutsideServiceBusy(const http::Request& req, http::Response& res, OutsideService service);

}  // namespace vt::services

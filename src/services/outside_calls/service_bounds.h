#pragma once
// How many calls each outside service may have in flight, per lane: the request workers' calls
// and the background works' calls.
#include <array>
#include <cstddef>

#include "services/background/background_work.h"
#include "services/outside_calls/outside_calls.h"

namespace vt::services {

// Out of the server's 32 request workers, calls to all outside services together may hold at
// most half; the rest always serve pages. Out of the background executor's workers, one is
// always left to work that calls no service (the archive sweeps, the report's counting).
inline constexpr std::size_t kRequestCallsAll = 16;
inline constexpr std::size_t kBackgroundCallsAll = kBackgroundWorkers - 1;

struct ServiceBounds {
  OutsideService service;
  const char* name;         // in logs and failures
  const char* busyMessage;  // language key of the 503 answer
  std::size_t requestCalls;
  std::size_t requestCallsPerCaller;
  std::size_t backgroundCalls;
};

// In the order of OutsideService.
inline constexpr std::array<ServiceBounds, 6> kServiceBounds{{
    {OutsideService::ObjectStore, "object store", "upload_store_busy", 8, 2, 2},
    {OutsideService::FileHost, "file host", "file_host_busy", 6, 2, 1},
    {OutsideService::Hub, "official hub", "hub_busy", 4, 2, 2},
    {OutsideService::IdentityProvider, "identity provider", "oauth_provider_busy", 8, 2, 1},
    {OutsideService::AI, "AI provider", "outside_service_busy", 2, 1, 2},
    {OutsideService::Mail, "mail server", "outside_service_busy", 2, 1, 2},
}};

constexpr bool boundsInServiceOrder() {
  for (std::size_t i = 0; i < kServiceBounds.size(); ++i)
    if (static_cast<std::size_t>(kServiceBounds[i].service) != i) return false;
  return true;
}
static_assert(boundsInServiceOrder());

constexpr const ServiceBounds& boundsOf(OutsideService service) {
  return kServiceBounds[static_cast<std::size_t>(service)];
}

}  // namespace vt::services

#pragma once
// What a request does with a kept thing (a value, a whole page) that no longer holds: one request
// renews it; the others may be shown the previous one meanwhile, but only within the stand-in bound
// of the change that outdated it, and never when it lacks a change the request must see (one its
// own request or the writer's earlier request committed, ChangeLog::mustSee).
#include <chrono>
#include <cstdint>

namespace vt::db {

// How long after the change that outdated it a previous value (or page) may stand in for its
// renewal: past it, readers wait for the renewal.
inline constexpr std::chrono::milliseconds kStandInLimit{300};

struct Outdated {
  bool renewing = false;      // a request (or a renewal off every path) renews it already
  bool previousKept = false;  // there is a previous one to show
  // The number of the first change it may lack: every earlier one is in it.
  uint64_t firstMissing = 0;
  std::chrono::steady_clock::time_point outdatedAt;  // when it stopped holding
};

enum class Renewal {
  Renew,    // this request renews it
  StandIn,  // show the previous one
  Wait,     // wait for the renewal under way: the previous one may no longer stand in
  Fresher,  // the previous one lacks a change this request must see: it needs one read after that
};

inline Renewal renewalFor(const Outdated& kept, uint64_t mustSee, std::chrono::steady_clock::time_point now,
                          std::chrono::milliseconds standIn = kStandInLimit) {
  if (!kept.renewing) return Renewal::Renew;
  if (!kept.previousKept) return Renewal::Wait;
  if (kept.firstMissing <= mustSee) return Renewal::Fresher;
  return now - kept.outdatedAt < standIn ? Renewal::StandIn : Renewal::Wait;
}

}  // namespace vt::db

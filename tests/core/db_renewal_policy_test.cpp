/*
 * Checks renewalFor, which decides from the state of an outdated kept value whether the caller
 * renews it, is shown the previous one, waits, or needs a fresher one. A table of states is run
 * against one made-up instant, so ages are exact to the millisecond.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "db/kept/renewal_policy.h"

namespace vt::core {

using namespace db;

namespace {

using namespace std::chrono_literals;

TEST(RenewalPolicyTest, OneRenewsTheOthersSeeThePreviousOnlyWithinTheBoundAndNeverWithoutTheirOwnChange) {
  const auto now = std::chrono::steady_clock::time_point(100s);
  struct Case {
    const char* name;
    Outdated kept;
    // The number of the caller's own change, 0 when it made none. The previous value serves only
    // if its number is greater: 8 covers 7, but neither 8 nor 12.
    uint64_t mustSee;
    Renewal expected;
  };
  const std::vector<Case> cases = {
      {"nobody renews it", {false, true, 8, now - 1s}, 0, Renewal::Renew},
      {"nobody renews it, for a writer", {false, true, 8, now}, 9, Renewal::Renew},
      {"nobody renews a missing one", {false, false, 0, {}}, 0, Renewal::Renew},
      {"renewed, none to show", {true, false, 0, {}}, 0, Renewal::Wait},
      {"renewed, just outdated", {true, true, 8, now}, 0, Renewal::StandIn},
      {"renewed, within the bound", {true, true, 8, now - kStandInLimit + 1ms}, 0, Renewal::StandIn},
      {"renewed, at the bound", {true, true, 8, now - kStandInLimit}, 0, Renewal::Wait},
      {"renewed, long after", {true, true, 8, now - 5s}, 0, Renewal::Wait},
      {"it holds the writer's change", {true, true, 8, now}, 7, Renewal::StandIn},
      {"it lacks the writer's change", {true, true, 8, now}, 8, Renewal::Fresher},
      {"it lacks a later change of the writer's", {true, true, 8, now}, 12, Renewal::Fresher},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(renewalFor(c.kept, c.mustSee, now), c.expected) << c.name;
  }
  // The table leaves out the last argument and is measured against kStandInLimit.
  EXPECT_EQ(renewalFor({true, true, 8, now - 400ms}, 0, now, 1s), Renewal::StandIn) << "a bound of its own";
}

}  // namespace
}  // namespace vt::core

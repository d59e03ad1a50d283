// The password throttle on the real database: runs of failures make checks wait longer and
// longer, a match takes the check back, checks running at once (on the handles of several
// processes) count one after the other, and no other name's failures ever end an account's run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "services/limits/limit_sweep.h"
#include "services/passwords/password_hash.h"
#include "services/passwords/password_throttle.h"
#include "stores/store_fixture.h"

namespace vt::services {

namespace {

using namespace std::chrono_literals;

class PasswordThrottleTest : public test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    emptyTables({"vt_password_failures"});
    auto made = HashPassword("Right-password-1");
    ASSERT_TRUE(made);
    hash = *made;
  }

  PasswordVerdict check(const PasswordCheck& who, const std::string& typed, std::chrono::seconds at) {
    auto verdict = checkPasswordThrottled(*db, who, typed, hash, t0 + at);
    EXPECT_TRUE(verdict) << verdict.error().message;
    return verdict.value_or(PasswordVerdict::Throttled);
  }

  std::string hash;
  const std::chrono::system_clock::time_point t0 = std::chrono::system_clock::now();
};

using V = PasswordVerdict;

// A stored value no password matches, compared at once (a real hash takes a bcrypt round).
constexpr const char* kNoHash = "no-hash";

// From one address: five failures are free, then each further check waits twice as long as the
// one before (5 s, 10 s, ...), a match in between is refused while the wait lasts, and a quiet
// quarter of an hour ends the run. Another address is not held up by it.
TEST_F(PasswordThrottleTest, WaitsGrowWithARunAndEndWithIt) {
  const PasswordCheck here{passwordAccountOfID(7), "203.0.113.5"};
  const PasswordCheck elsewhere{passwordAccountOfID(7), "198.51.100.9"};
  struct Step {
    std::chrono::seconds at;
    const PasswordCheck* who;
    const char* typed;
    V verdict;
  } steps[] = {
      {0s, &here, "wrong-1", V::Wrong},          {0s, &here, "wrong-2", V::Wrong},
      {0s, &here, "wrong-3", V::Wrong},          {0s, &here, "wrong-4", V::Wrong},
      {0s, &here, "wrong-5", V::Wrong},          {0s, &here, "Right-password-1", V::Throttled},
      {4s, &here, "wrong-6", V::Throttled},      {4s, &elsewhere, "Right-password-1", V::Matched},
      {5s, &here, "wrong-6", V::Wrong},          {14s, &here, "wrong-7", V::Throttled},
      {15s, &here, "wrong-7", V::Wrong},         {15s + 15min, &here, "wrong-8", V::Wrong},
      {15s + 15min, &here, "wrong-9", V::Wrong},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(check(*s.who, s.typed, s.at), s.verdict) << s.typed << " at " << s.at.count() << " s";
  }
}

// The address's own run (20 free failures) is only given back its check when the password
// matches, so that many people signing in from one network never wait; the account's runs start
// again.
TEST_F(PasswordThrottleTest, AMatchTakesTheCheckBack) {
  const PasswordCheck member{passwordAccountOfID(7), "203.0.113.5"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(check(member, "wrong", 0s), V::Wrong);
  EXPECT_EQ(check(member, "Right-password-1", 0s), V::Matched);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(check(member, "wrong", 0s), V::Wrong) << "the account's run started again";
  for (int n = 0; n < 30; ++n) {
    const PasswordCheck someone{passwordAccountOfID(100 + n), "203.0.113.5"};
    EXPECT_EQ(check(someone, "Right-password-1", 1s), V::Matched) << n;
  }
  EXPECT_EQ(count("SELECT failures FROM vt_password_failures WHERE run_key = 'address:203.0.113.5'"), 8)
      << "the eight failures only";
}

// Checks of one account running at once, through the handles of two processes, are counted one
// after the other: exactly the free failures are compared, every other one waits.
TEST_F(PasswordThrottleTest, ChecksAtOnceAreCountedOneAfterTheOther) {
  auto second = db::OpenMySQL(*suiteConfig_);
  ASSERT_TRUE(second) << second.error().message;
  const PasswordCheck guesser{passwordAccountNamed("Victim"), "203.0.113.77"};
  std::atomic<int> compared{0}, failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      db::SqlRunner& handle = t % 2 == 0 ? *db : **second;
      for (int i = 0; i < 5; ++i) {
        auto verdict = checkPasswordThrottled(handle, guesser, "wrong", kNoHash, t0);
        if (!verdict) ++failed;
        if (verdict && *verdict == V::Wrong) ++compared;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(compared, 5);
  EXPECT_TRUE((*second)->Close());
}

// However many other names fail, from however many addresses, an account's run holds until it
// ends: nothing is dropped to make room, and the sweep removes only runs that ended.
TEST_F(PasswordThrottleTest, OtherNamesNeverEndAnAccountsRun) {
  const PasswordCheck victim{passwordAccountOfID(7), "203.0.113.5"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(check(victim, "wrong", 0s), V::Wrong);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        const PasswordCheck other{passwordAccountNamed("name-" + std::to_string(t) + "-" + std::to_string(i)),
                                  "198.51." + std::to_string(t) + "." + std::to_string(i % 250)};
        EXPECT_TRUE(checkPasswordThrottled(*db, other, "wrong", kNoHash, t0 + 1s));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_GE(count("SELECT COUNT(*) FROM vt_password_failures"), 2000);
  auto swept = sweepSpentLimits(*db, t0 + 2s);
  ASSERT_TRUE(swept);
  EXPECT_EQ(*swept, 0) << "no run has ended";
  EXPECT_EQ(check(victim, "Right-password-1", 2s), V::Throttled);
  auto later = sweepSpentLimits(*db, t0 + 16min);
  ASSERT_TRUE(later);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_password_failures"), 0) << "every run ended a quarter of an hour on";
}

}  // namespace
}  // namespace vt::services

// Access taken away is honoured at once by every process of the site, for every write sent after
// the change: a sign-out, a password change (the other sessions of the member), a ban, a move to a
// group without a right and a deleted account, made through one process while two run on one
// database, with the kept values fresh and aged; an administrator demoted and a right removed by
// hand in SQL; and a sign-out while the change feed cannot publish (its head row held), after
// which the other process shows no private page once its feed is silent. Both processes' kept
// values age, and their feeds fall silent, by the test's clock.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "admin/admin_fixture.h"
#include "app/started_site.h"
#include "core/session/login_token.h"
#include "db/changes/change_feed.h"
#include "services/passwords/password_hash.h"
#include "support/eventually.h"
#include "support/manual_clock.h"
#include "support/raw_http_client.h"
#include "support/text_contains.h"

namespace vt {
namespace {

using test::kForm;
using test::kJSON;
using namespace std::chrono_literals;

constexpr int kTries = 20;
constexpr int kConcurrent = 8;
constexpr int64_t kFollowees = 100;     // 2 * kConcurrent accounts to follow, from this id on
constexpr int64_t kMemberItems = 1000;  // 2 * kConcurrent items of the member, from this id on
constexpr int64_t kBareGroup = 9;       // a group holding no right
constexpr const char* kPassword = "Right-password-1";
constexpr const char* kMemberEmail = "member@example.test";

enum class Kept { Fresh, Aged };

// The member's writes: following another account, or deleting one of their own pending items
// (which needs their group's right).
enum class Write { Follow, DeleteOwnItem };

class RevocationTest : public test::AdminTest, public testing::WithParamInterface<Kept> {
 protected:
  void SetUp() override {
    databaseClock = clock_.source();
    test::AdminTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    exec(
        "INSERT IGNORE INTO vt_groups (id, slug, name, description, categories_scope_mode, status, sort_order, "
        "created_at, updated_at) VALUES (?, 'bare', 'Bare', '', 1, 1, 9, 1, 1)",
        {kBareGroup});
    for (int64_t i = 0; i < 2 * kConcurrent; ++i) addUser(kFollowees + i, "followee" + std::to_string(i), 0);
    auto hash = services::HashPassword(kPassword);
    ASSERT_TRUE(hash);
    passwordHash_ = *hash;
    exec("UPDATE vt_users SET password = ?", {passwordHash_});
    auto handle = db::OpenMySQL(*suiteConfig_, clock_.source());
    ASSERT_TRUE(handle) << handle.error().message;
    otherDB_ = *handle;
    // Aged: every kept value is past its age on its next read, and is served while it is read again.
    if (GetParam() == Kept::Aged) {
      for (const auto& handle : {db, otherDB_}) handle->kept()->setMaxAge(0ms);
    }
    for (auto [started, handle] : {std::pair{&site_, db}, std::pair{&other_, otherDB_}}) {
      started->emplace();
      Status st = (*started)->start(handle);
      ASSERT_TRUE(st) << st.error().message;
      (*started)->runBackgroundAsTheSiteDoes();
    }
  }
  void TearDown() override {
    other_.reset();
    site_.reset();
    if (otherDB_) (void)otherDB_->Close();
    test::AdminTest::TearDown();
  }

  test::StartedSite& site() { return *site_; }
  test::StartedSite& other() { return *other_; }

  // The member signed in again with their first token, in their group, with the member's items
  // (when the write needs them) and nothing followed; written through the site's database, so
  // both processes learn of it as of any change.
  void restoreMember(Write write) {
    exec("DELETE FROM vt_user_follows");
    exec("DELETE FROM vt_rate_windows");
    exec("DELETE FROM vt_items WHERE id >= ?", {kMemberItems});
    exec("DELETE FROM vt_users WHERE id = ?", {kMemberID});
    addUser(kMemberID, "member", 0);
    exec("UPDATE vt_users SET password = ?, email = ? WHERE id = ?", {passwordHash_, kMemberEmail, kMemberID});
    if (write == Write::DeleteOwnItem) {
      for (int64_t i = 0; i < 2 * kConcurrent; ++i) {
        exec("INSERT INTO vt_items (id, user_id, item_type, title, intro, status) VALUES (?, ?, 1, 'Mine', 'i', 1)",
             {kMemberItems + i, kMemberID});
      }
    }
    // The other process has read every change of the restore; then each serves the member as
    // signed in, from what it keeps from now on.
    const uint64_t restored = db->changes().current();
    ASSERT_TRUE(
        test::eventually([&] { return otherDB_->changes().passedMark(db->changes().origin(), restored).has_value(); }));
    for (test::StartedSite* through : {&site(), &other()}) {
      ASSERT_TRUE(signedIn(*through)) << "the restored member is not signed in";
      // The right the write uses, kept too: a delete of no item reads it and writes nothing.
      if (write == Write::DeleteOwnItem) {
        (void)through->send(kMemberID, "member", "POST", "/user/item/delete", "id=0", kForm);
      }
    }
  }

  bool signedIn(const test::StartedSite& through) {
    return through.send(kMemberID, "member", "GET", "/api/user/follow/status?user_id=" + std::to_string(kFollowees))
               .status == 200;
  }

  // The n-th of the member's writes of one try (a target of its own).
  net::IncomingReply send(const test::StartedSite& through, Write write, int64_t n) {
    if (write == Write::Follow) {
      return through.send(kMemberID, "member", "POST", "/api/user/follow",
                          R"({"user_id": )" + std::to_string(kFollowees + n) + R"(, "follow": true})", kJSON);
    }
    return through.send(kMemberID, "member", "POST", "/user/item/delete", "id=" + std::to_string(kMemberItems + n),
                        kForm);
  }

  int64_t writesAccepted(Write write) {
    if (write == Write::Follow) return scalar("SELECT COUNT(*) FROM vt_user_follows WHERE follower_id = 2");
    return 2 * kConcurrent - scalar("SELECT COUNT(*) FROM vt_items WHERE id >= ?", {kMemberItems});
  }

  // kConcurrent writes through each process at once; the statuses answered.
  std::vector<long> writeThroughBoth(Write write) {
    std::vector<std::function<long()>> jobs;
    for (int64_t n = 0; n < 2 * kConcurrent; ++n) {
      const test::StartedSite& through = n % 2 == 0 ? other() : site();
      jobs.push_back([this, &through, write, n] { return send(through, write, n).status; });
    }
    return test::atOnce(jobs);
  }

  int64_t scalar(const std::string& sql, const db::SqlArgs& args = {}) {
    auto v = db->GetOnePrepared(sql, args);
    EXPECT_TRUE(v) << sql;
    return v ? db::toInt64(*v) : -1;
  }

  // A statement on a connection of its own, which no process of the site records as a change: an
  // operator's SQL.
  void byHand(const std::string& sql, const db::SqlArgs& args = {}) {
    auto done = db->pool()->exec(sql, args);
    ASSERT_TRUE(done) << sql << ": " << done.error().message;
  }

  // Stands still unless a test moves it: a pause of the test's thread ages nothing and silences no
  // feed.
  test::ManualClock clock_;
  std::string passwordHash_;
  std::shared_ptr<db::Database> otherDB_;
  std::optional<test::StartedSite> site_, other_;
};

std::string formOf(std::initializer_list<std::pair<std::string, std::string>> fields) {
  http::Values form;
  for (const auto& [name, value] : fields) form.add(name, value);
  return form.encode();
}

struct Revocation {
  const char* name;
  Write write;
  // Made through the first process; returns once its reply arrived.
  std::function<void(test::StartedSite& through)> revoke;
};

const std::vector<Revocation>& revocations() {
  static const std::vector<Revocation> all = {
      {"sign-out", Write::Follow,
       [](test::StartedSite& through) { EXPECT_EQ(through.send(2, "member", "POST", "/logout").status, 302); }},
      {"password change", Write::Follow,
       [](test::StartedSite& through) {
         auto changed = through.send(2, "member", "POST", "/user/security",
                                     formOf({{"old_password", kPassword},
                                             {"new_password", "New-password-2"},
                                             {"new_password2", "New-password-2"}}),
                                     kForm);
         EXPECT_EQ(changed.header("location"), "/user/security?pwd=ok");
       }},
      {"ban", Write::Follow,
       [](test::StartedSite& through) {
         auto banned = through.send(1, "boss", "POST", "/admin/users", "_action=disable&user_id=2", kForm,
                                    {{"X-Requested-With", "XMLHttpRequest"}});
         EXPECT_EQ(banned.status, 200) << banned.body;
       }},
      {"group without the right", Write::DeleteOwnItem,
       [](test::StartedSite& through) {
         auto moved = through.send(1, "boss", "POST", "/admin/users/update",
                                   formOf({{"user_id", "2"},
                                           {"username", "member"},
                                           {"nickname", "member"},
                                           {"group_id", std::to_string(kBareGroup)},
                                           {"status", "1"}}),
                                   kForm, {{"X-Requested-With", "XMLHttpRequest"}});
         EXPECT_EQ(moved.status, 200) << moved.body;
       }},
      {"account deleted", Write::Follow,
       [](test::StartedSite& through) {
         auto deleted = through.send(1, "boss", "POST", "/admin/users/delete", "user_id=2", kForm,
                                     {{"X-Requested-With", "XMLHttpRequest"}});
         EXPECT_EQ(deleted.status, 200) << deleted.body;
       }},
  };
  return all;
}

TEST_P(RevocationTest, NoWriteIsAcceptedAfterTheRevocationsReplyOnEitherProcess) {
  for (const Revocation& revocation : revocations()) {
    SCOPED_TRACE(revocation.name);
    // The writes are accepted while nothing was taken away: what the tries count is the revocation.
    restoreMember(revocation.write);
    writeThroughBoth(revocation.write);
    ASSERT_EQ(writesAccepted(revocation.write), 2 * kConcurrent);
    for (int attempt = 0; attempt < kTries; ++attempt) {
      SCOPED_TRACE("try " + std::to_string(attempt));
      restoreMember(revocation.write);
      if (HasFatalFailure()) return;
      revocation.revoke(site());
      const std::vector<long> statuses = writeThroughBoth(revocation.write);
      EXPECT_EQ(writesAccepted(revocation.write), 0) << testing::PrintToString(statuses);
    }
  }
}

// An administrator demoted and a group's right removed by an operator's SQL: no process made the
// change, so only the database knows; the next privileged write through either process is refused.
TEST_P(RevocationTest, AccessTakenAwayInSqlHoldsForTheNextWrite) {
  restoreMember(Write::DeleteOwnItem);
  for (test::StartedSite* through : {&site(), &other()}) {
    // The administrator's session is kept too: a back-office read.
    ASSERT_EQ(through->send(1, "boss", "GET", "/admin/users").status, 200);
  }
  byHand("UPDATE vt_users SET role = 0 WHERE id = 1");
  for (test::StartedSite* through : {&site(), &other()}) {
    auto banned = through->send(1, "boss", "POST", "/admin/users", "_action=disable&user_id=100", kForm,
                                {{"X-Requested-With", "XMLHttpRequest"}});
    EXPECT_NE(banned.status, 200);
  }
  EXPECT_EQ(scalar("SELECT status FROM vt_users WHERE id = 100"), 1) << "a demoted administrator's write";

  byHand("DELETE FROM vt_group_permissions WHERE group_id = 2 AND permission_id = 2");
  writeThroughBoth(Write::DeleteOwnItem);
  EXPECT_EQ(writesAccepted(Write::DeleteOwnItem), 0) << "deletions on a right removed";
  byHand("INSERT INTO vt_group_permissions (group_id, permission_id) VALUES (2, 2)");
  byHand("UPDATE vt_users SET role = 1 WHERE id = 1");
}

// While the change feed's head row is held (as by a process stopped in the middle of a
// publication), the other process never hears of a sign-out: it still shows the member signed in,
// and refuses their writes all the same. Its feed, with nothing to publish, goes on reading, but
// no round of it sees the head: 1.5 s after the sign-out's reply it is silent, and no private page
// of the session is shown.
TEST_P(RevocationTest, ASignOutTheOtherProcessCannotHearOfStillStopsItsWrites) {
  restoreMember(Write::Follow);
  // A round of the other process's feed as its thread's next one, run when the test says.
  db::ChangeFeed otherRound(*otherDB_);
  ASSERT_TRUE(otherRound.exchange());
  auto holderPool = db->pool()->alike({.maxOpen = 1, .maxIdle = 1});
  auto holder = holderPool->acquire();
  ASSERT_TRUE(holder);
  ASSERT_TRUE((*holder)->exec("START TRANSACTION", {}));
  ASSERT_TRUE((*holder)->query("SELECT seq FROM vt_change_feed_head WHERE id = 1 FOR UPDATE", {}));
  EXPECT_EQ(site().send(2, "member", "POST", "/logout").status, 302);
  if (GetParam() == Kept::Fresh) {
    EXPECT_TRUE(signedIn(other())) << "the other process heard of the sign-out: the test shows nothing";
    EXPECT_TRUE(test::contains(other().send(kMemberID, "member", "GET", "/user/profile").body, kMemberEmail));
  }
  for (int attempt = 0; attempt < kTries / 4; ++attempt) {
    const std::vector<long> statuses = writeThroughBoth(Write::Follow);
    EXPECT_EQ(writesAccepted(Write::Follow), 0) << testing::PrintToString(statuses);
  }

  clock_.advance(1500ms);
  EXPECT_FALSE(otherRound.exchange()) << "the held head was seen";
  for (int attempt = 0; attempt < kTries / 4; ++attempt) {
    const net::IncomingReply profile = other().send(kMemberID, "member", "GET", "/user/profile");
    EXPECT_NE(profile.status, 200) << "a private page of the signed-out session";
    EXPECT_FALSE(test::contains(profile.body, kMemberEmail));
  }
  ASSERT_TRUE((*holder)->exec("ROLLBACK", {}));
}

INSTANTIATE_TEST_SUITE_P(KeptValues, RevocationTest, testing::Values(Kept::Fresh, Kept::Aged),
                         [](const testing::TestParamInfo<Kept>& info) {
                           return info.param == Kept::Fresh ? "Fresh" : "Aged";
                         });

}  // namespace
}  // namespace vt

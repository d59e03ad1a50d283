// Access taken away is honoured at once by every process of the site, for every write sent after
// the change: a sign-out, a password change (the other sessions of the member), a ban, a move to a
// group without a right and a deleted account, made through one process while two run on one
// database, with the kept values fresh and aged; an administrator demoted and a right removed by
// hand in SQL; and a sign-out while the change feed cannot publish (its head row held), after
// which the other process shows no private page once its feed is silent. So is it for what acts on
// access without writing: a member's private page, a paid link, an administrator's preview of an
// unpublished item and file chunks relayed to the file host. Both processes' kept values age, and
// their feeds fall silent, by the test's clock.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "admin/admin_fixture.h"
#include "app/started_site.h"
#include "articleeditor/upload_tasks.h"
#include "catalogue/item_test_support.h"
#include "core/session/login_token.h"
#include "core/settings/site_settings.h"
#include "db/changes/change_feed.h"
#include "services/passwords/password_hash.h"
#include "support/eventually.h"
#include "support/fake_drelmo_server.h"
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

  // Whether the process shows the member signed in on a public page, as its kept row has it (a
  // member's own routes confirm the row first).
  bool signedIn(const test::StartedSite& through) {
    auto page = through.send(kMemberID, "member", "GET", "/");
    return page.status == 200 && page.body.find(R"(action="/logout")") != std::string::npos;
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
// publication), the other process never hears of a sign-out: it still shows the member signed in
// on public pages, and refuses their writes all the same. Its feed, with nothing to publish, goes
// on reading, but no round of it sees the head: 1.5 s after the sign-out's reply it is silent, the
// session is read from the database, and no page shows it signed in.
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
  }
  for (int attempt = 0; attempt < kTries / 4; ++attempt) {
    const std::vector<long> statuses = writeThroughBoth(Write::Follow);
    EXPECT_EQ(writesAccepted(Write::Follow), 0) << testing::PrintToString(statuses);
  }

  clock_.advance(1500ms);
  EXPECT_FALSE(otherRound.exchange()) << "the held head was seen";
  EXPECT_FALSE(signedIn(other())) << "the session's kept row served past the silence's bound";
  for (int attempt = 0; attempt < kTries / 4; ++attempt) {
    const net::IncomingReply profile = other().send(kMemberID, "member", "GET", "/user/profile");
    EXPECT_NE(profile.status, 200) << "a private page of the signed-out session";
    EXPECT_FALSE(test::contains(profile.body, kMemberEmail));
  }
  ASSERT_TRUE((*holder)->exec("ROLLBACK", {}));
}

// What acts on access without writing a row, on both processes: each act is granted while nothing
// was taken away (which also keeps what granted it), and refused on either process for the first
// request sent after a statement by hand or a sign-out's reply.
class ActsWithoutWritesTest : public RevocationTest {
 protected:
  static constexpr int64_t kPaidItem = 500;     // published, paid for by the member
  static constexpr int64_t kPendingItem = 501;  // waiting for review: an administrator's preview
  static constexpr int64_t kSubmitRight = 3;    // article.submit, which the relay needs
  static constexpr const char* kMirror = "https://mirror.test/paid.zip";

  void SetUp() override {
    RevocationTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    exec("DELETE FROM vt_items WHERE id IN (?, ?)", {kPaidItem, kPendingItem});
    exec(
        "INSERT INTO vt_items (id, user_id, item_type, title, intro, status, access_mode) VALUES "
        "(?, ?, 1, 'Paid item', 'i', 2, 1), (?, ?, 1, 'Pending item', 'i', 1, 0)",
        {kPaidItem, kFollowees, kPendingItem, kFollowees});
    exec("INSERT INTO vt_item_download_rows (item_id, sort_order, mirror_url) VALUES (?, 0, ?)", {kPaidItem, kMirror});
    exec("INSERT INTO vt_orders (user_id, item_id, status) VALUES (?, ?, 1)", {kMemberID, kPaidItem});
    host_ = std::make_unique<test::FakeDrelmoServer>();
    for (auto [key, value] : {std::pair<std::string, std::string>{"drelmo_api_base", host_->baseURL() + "/"},
                              {"drelmo_api_key", host_->apiKey()}}) {
      ASSERT_TRUE(core::upsertSiteConfig(*db, key, value, "string", ""));
    }
  }
  void TearDown() override {
    RevocationTest::TearDown();
    host_.reset();
  }

  // Everything granted again, as the site's own writes (both processes hear of them), and a relayed
  // upload begun by the member.
  void restoreAccess() {
    exec("UPDATE vt_users SET role = 1, status = 1, login_token = ? WHERE id = ?",
         {core::tokenDigest("token-boss"), kAdminID});
    exec("DELETE FROM vt_group_permissions WHERE group_id = 2 AND permission_id = ?", {kSubmitRight});
    exec("INSERT INTO vt_group_permissions (group_id, permission_id) VALUES (2, ?)", {kSubmitRight});
    restoreMember(Write::Follow);
    auto begun = site().send(kMemberID, "member", "POST", "/api/article/drelmo/init",
                             R"({"filename": "a.txt", "size_bytes": 100000, "kind": "article_attachment"})", kJSON);
    ASSERT_EQ(begun.status, 200) << begun.body;
    task_ = test::jsonMember(begun.body, "data.task_id");
    ASSERT_FALSE(task_.empty()) << begun.body;
  }

  net::IncomingReply relayChunk(const test::StartedSite& through, int index) {
    const std::string boundary = "b0undary";
    std::string body;
    for (const auto& [name, value] : {std::pair<std::string, std::string>{"task_id", task_},
                                      {"chunk_index", std::to_string(index)},
                                      {"upload_token", articleeditor::signUploadTask(task_, kMemberID)}}) {
      body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    }
    body += "--" + boundary +
            "\r\nContent-Disposition: form-data; name=\"chunk\"; filename=\"blob\"\r\n\r\nbytes\r\n--" + boundary +
            "--\r\n";
    return through.send(kMemberID, "member", "POST", "/api/article/drelmo/chunk", body,
                        "multipart/form-data; boundary=" + boundary);
  }

  std::size_t chunksRelayed() const {
    std::size_t n = 0;
    for (const std::string& seen : host_->requests()) n += seen.starts_with("POST /api/upload/chunk");
    return n;
  }

  std::unique_ptr<test::FakeDrelmoServer> host_;
  std::string task_;
};

struct Act {
  const char* name;
  // Sends the act (its n-th) through a process; whether it was granted.
  std::function<bool(const test::StartedSite& through, int n)> granted;
};

struct TakenAway {
  const char* name;
  std::function<void()> revoke;
};

TEST_P(ActsWithoutWritesTest, NothingIsActedOnAfterTheRevocationOnEitherProcess) {
  const Act privatePage{"a private page", [this](const test::StartedSite& through, int) {
                          return through.send(kMemberID, "member", "GET", "/user/profile").status == 200;
                        }};
  const Act paidLink{"a paid link", [this](const test::StartedSite& through, int) {
                       auto reply =
                           through.send(kMemberID, "member", "GET", "/item/" + std::to_string(kPaidItem) + "/download",
                                        "", "", {{"Sec-Fetch-Site", "same-origin"}});
                       return reply.header("location") == kMirror;
                     }};
  const Act preview{"an unpublished item's preview", [this](const test::StartedSite& through, int) {
                      auto reply = through.send(kAdminID, "boss", "GET", "/item/" + std::to_string(kPendingItem));
                      return reply.status == 200 && reply.body.find("Pending item") != std::string::npos;
                    }};
  const Act relay{"a relayed chunk", [this](const test::StartedSite& through, int n) {
                    const std::size_t before = chunksRelayed();
                    const bool answered = relayChunk(through, n).status == 200;
                    return answered || chunksRelayed() != before;
                  }};
  const TakenAway memberDisabled{"the member disabled in SQL",
                                 [this] { byHand("UPDATE vt_users SET status = 0 WHERE id = ?", {kMemberID}); }};
  const TakenAway memberSignedOut{
      "the member signed out", [this] { EXPECT_EQ(site().send(kMemberID, "member", "POST", "/logout").status, 302); }};
  const TakenAway rightRemoved{
      "the right removed in SQL",
      [this] { byHand("DELETE FROM vt_group_permissions WHERE group_id = 2 AND permission_id = ?", {kSubmitRight}); }};
  // The rank alone, the session left alive: the stricter case.
  const TakenAway adminDemoted{"the administrator demoted in SQL",
                               [this] { byHand("UPDATE vt_users SET role = 0 WHERE id = ?", {kAdminID}); }};
  const TakenAway adminSignedOut{"the administrator signed out",
                                 [this] { EXPECT_EQ(site().send(kAdminID, "boss", "POST", "/logout").status, 302); }};
  const std::vector<std::pair<const Act*, const TakenAway*>> cases = {
      {&privatePage, &memberDisabled}, {&privatePage, &memberSignedOut}, {&paidLink, &memberDisabled},
      {&paidLink, &memberSignedOut},   {&relay, &memberDisabled},        {&relay, &rightRemoved},
      {&relay, &memberSignedOut},      {&preview, &adminDemoted},        {&preview, &adminSignedOut},
  };
  for (const auto& [act, takenAway] : cases) {
    SCOPED_TRACE(std::string(act->name) + " after " + takenAway->name);
    restoreAccess();
    if (HasFatalFailure()) return;
    int n = 0;
    for (const test::StartedSite* through : {&site(), &other()}) {
      ASSERT_TRUE(act->granted(*through, n++)) << "not granted while nothing was taken away";
    }
    takenAway->revoke();
    for (int round = 0; round < 2; ++round) {
      for (const test::StartedSite* through : {&site(), &other()}) {
        EXPECT_FALSE(act->granted(*through, n++)) << (through == &site() ? "this process" : "the other");
      }
    }
  }
}

// A cookie whose token the account no longer holds signs nobody in: the account's row granted the
// request nothing, so nothing is confirmed, and a change of the account by hand does not turn the
// visitor's pages into refusals.
TEST_P(ActsWithoutWritesTest, AStaleCookieIsServedAsAVisitorWhateverItsAccountBecomes) {
  restoreAccess();
  exec("UPDATE vt_users SET login_token = ? WHERE id = ?", {core::tokenDigest("token-elsewhere"), kMemberID});
  const std::string page = "/item/" + std::to_string(kPaidItem);
  auto shownAsVisitor = [&](const test::StartedSite& through) {
    auto reply = through.send(kMemberID, "member", "GET", page);
    return reply.status == 200 && reply.body.find("Paid item") != std::string::npos &&
           reply.body.find(R"(action="/logout")") == std::string::npos;
  };
  ASSERT_TRUE(test::eventually([&] { return shownAsVisitor(site()) && shownAsVisitor(other()); }));
  byHand("UPDATE vt_users SET status = 0 WHERE id = ?", {kMemberID});
  for (const test::StartedSite* through : {&site(), &other()}) EXPECT_TRUE(shownAsVisitor(*through));
}

INSTANTIATE_TEST_SUITE_P(KeptValues, ActsWithoutWritesTest, testing::Values(Kept::Fresh, Kept::Aged),
                         [](const testing::TestParamInfo<Kept>& info) {
                           return info.param == Kept::Fresh ? "Fresh" : "Aged";
                         });

INSTANTIATE_TEST_SUITE_P(KeptValues, RevocationTest, testing::Values(Kept::Fresh, Kept::Aged),
                         [](const testing::TestParamInfo<Kept>& info) {
                           return info.param == Kept::Fresh ? "Fresh" : "Aged";
                         });

}  // namespace
}  // namespace vt

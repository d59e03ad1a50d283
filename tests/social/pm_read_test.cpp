// Unread counts, read marks and the inbox summary.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "social/private_messages.h"
#include "social/social_shared.h"
#include "social_fixture.h"
#include "stores/messages/pm_messages.h"

namespace vt::social {

using namespace vt::db;

namespace {

using test::jsonMember;
using test::Visitor;

class PMRead : public test::SocialTest {
 protected:
  // A thread of the two members with the given senders in order; returns the thread id.
  int64_t thread(const Visitor& a, const Visitor& b, std::initializer_list<const Visitor*> senders) {
    auto id = db->InsertPrepared(
        "INSERT INTO vt_user_pm_threads (user_small, user_large, last_message_at, created_at) VALUES (?,?,1,1)",
        {std::min(a.id, b.id), std::max(a.id, b.id)});
    EXPECT_TRUE(id);
    for (const Visitor* sender : senders) {
      EXPECT_TRUE(db->InsertPrepared(
          "INSERT INTO vt_user_pm_messages (thread_id, sender_id, body, created_at) VALUES (?,?,'m',1)",
          {id.value_or(0), sender->id}));
    }
    return id.value_or(0);
  }
  http::Response markRead(const Visitor& who, const std::string& body) {
    return call(HandleAPIUserPMMarkRead, who, "POST", "/api/user/pm/read", body);
  }
  http::Response markRead(const Visitor& who, int64_t threadID) {
    return markRead(who, R"({"thread_id": )" + std::to_string(threadID) + "}");
  }
  // The desk's counter stands in as ten times the member's id, so the reply shows whose it asked.
  static Result<int64_t> deskCount(SqlRunner&, int64_t userID) { return userID * 10; }
  static void summaryHandler(http::Request& req, http::Response& res, const core::MemberContext& ctx) {
    HandleAPIUserInboxUnread(req, res, ctx, deskCount);
  }
  http::Response summary(const Visitor& who) {
    return call(summaryHandler, who, "GET", "/api/user/inbox/unread-summary");
  }
};

TEST_F(PMRead, UnreadCountsOthersMessagesAboveTheMark) {
  Visitor ann = member("ann"), bob = member("bob"), cat = member("cat");
  const int64_t withBob = thread(ann, bob, {&bob, &ann, &bob});
  const int64_t withCat = thread(cat, ann, {&cat});
  thread(bob, cat, {&bob, &cat});  // not ann's
  EXPECT_EQ(stores::countUnreadPMs(*db, ann.id), 3);
  EXPECT_EQ(stores::countUnreadPMs(*db, bob.id), 1 + 1);
  EXPECT_EQ(stores::countUnreadPMs(*db, 0), 0);

  http::Response marked = markRead(ann, withBob);
  EXPECT_EQ(marked.status, 200);
  EXPECT_EQ(jsonMember(marked.body, "data.message"), text("pm_ok_read"));
  EXPECT_EQ(stores::countUnreadPMs(*db, ann.id), 1) << "only cat's message is left";
  EXPECT_EQ(stores::countUnreadPMs(*db, bob.id), 2) << "ann's mark is hers alone";

  ASSERT_TRUE(
      db->InsertPrepared("INSERT INTO vt_user_pm_messages (thread_id, sender_id, body, created_at) "
                         "VALUES (?,?,'new',2)",
                         {withBob, bob.id}));
  EXPECT_EQ(stores::countUnreadPMs(*db, ann.id), 2) << "a message above the mark is unread again";
  EXPECT_EQ(markRead(ann, withBob).status, 200);
  EXPECT_EQ(markRead(ann, withCat).status, 200);
  EXPECT_EQ(stores::countUnreadPMs(*db, ann.id), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_user_pm_reads WHERE user_id = ?", {ann.id}), 2);
}

TEST_F(PMRead, MarkReadRefusals) {
  Visitor ann = member("ann"), bob = member("bob"), eve = member("eve");
  const int64_t id = thread(ann, bob, {&bob});
  struct Case {
    std::string body;
    int status;
    const char* key;
  } cases[] = {
      {R"({"thread_id": )" + std::to_string(id) + "}", 404, "pm_err_thread"},  // eve's view: no such thread
      {R"({"thread_id": 987654})", 404, "pm_err_thread"},
      {R"({"thread_id": 0})", 400, "pm_err_thread"},
      {"not json", 400, "pm_err_thread"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 40));
    http::Response res = markRead(eve, c.body);
    EXPECT_EQ(res.status, c.status);
    EXPECT_EQ(jsonMember(res.body, "message"), text(c.key));
  }
  EXPECT_EQ(markRead(Visitor{}, id).status, 401);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_user_pm_reads"), 0);
}

TEST_F(PMRead, AFailedMarkIsNotReportedAsDone) {
  Visitor ann = member("ann"), bob = member("bob");
  const int64_t id = thread(ann, bob, {&bob});
  test::HiddenTable hidden(*db, "vt_user_pm_reads");
  testing::internal::CaptureStderr();
  http::Response res = markRead(ann, id);
  const std::string processLog = testing::internal::GetCapturedStderr();
  EXPECT_EQ(res.status, 500);
  EXPECT_EQ(jsonMember(res.body, "success"), "false");
  EXPECT_EQ(jsonMember(res.body, "message"), text("pm_err_save"));
  // Logged as "[pm mark read] <cause>", with a space.
  EXPECT_THAT(processLog,
              testing::ContainsRegex(
                  R"(\[pm mark read\] Error 1146 \(42S02\): Table '[a-z_0-9]+\.vt_user_pm_reads' doesn't exist)"));
}

TEST_F(PMRead, AFailedUnreadCountIsNotReportedAsNone) {
  Visitor ann = member("ann"), bob = member("bob");
  thread(ann, bob, {&bob});
  test::RenamedColumn broken(*db, "vt_user_pm_reads", "last_read_message_id");
  http::Response res = summary(ann);
  EXPECT_EQ(res.status, 500);
  EXPECT_EQ(jsonMember(res.body, "success"), "false");
  EXPECT_FALSE(stores::countUnreadPMs(*db, ann.id).has_value());
}

TEST_F(PMRead, SummaryCarriesMessagesAndTheDesksCount) {
  Visitor ann = member("ann"), bob = member("bob");
  thread(ann, bob, {&bob, &bob});
  http::Response res = summary(ann);
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(jsonMember(res.body, "data.pm_unread"), "2");
  EXPECT_EQ(jsonMember(res.body, "data.ticket_unread"), std::to_string(ann.id * 10)) << "the desk's count of ann";
  EXPECT_EQ(jsonMember(summary(bob).body, "data.pm_unread"), "0");
  http::Response guest = summary(Visitor{});
  EXPECT_EQ(guest.status, 401);
  EXPECT_EQ(jsonMember(guest.body, "message"), text("please_login"));
}

}  // namespace
}  // namespace vt::social

// A statement that fails (here: its table is gone) is answered as a failure in the request's own
// form: never as a missing page, an empty list or a success.
#include <gtest/gtest.h>

#include "catalogue/browse_routes.h"
#include "catalogue/favorite.h"
#include "catalogue/item_page.h"
#include "catalogue/tag_counts.h"
#include "catalogue/tag_hub.h"
#include "catalogue/votes.h"
#include "item_test_support.h"

namespace vt::catalogue {
namespace {

class FailedQueries : public test::ItemPagesTest {
 protected:
  // Moves a table out of the way for one call.
  http::Response withoutTable(const char* table, Handler handler, http::Request req) {
    const std::string name(table);
    EXPECT_TRUE(db->UpdatePrepared("RENAME TABLE " + name + " TO " + name + "_away"));
    http::Response res = call(handler, std::move(req));
    EXPECT_TRUE(db->UpdatePrepared("RENAME TABLE " + name + "_away TO " + name));
    return res;
  }
};

TEST_F(FailedQueries, PagesAnswerTheServerErrorPage) {
  struct Case {
    const char* name;
    const char* table;
    Handler handler;
    const char* target;
    std::vector<std::pair<std::string, std::string>> pathValues;
  };
  const Case cases[] = {
      {"item page", "vt_items", HandlePublicItem, "/item/1", {{"id", "1"}}},
      {"tag hub", "vt_tags", HandleTagHub, "/tag/rust", {{"slug", "rust"}}},
      {"browse list", "vt_items", HandleSoftBrowseUnified, "/source", {}},
      {"category address", "vt_dict_categories", HandleSoftBrowseCategory, "/category/web", {{"slug", "web"}}},
  };
  for (const Case& c : cases) {
    http::Response res = withoutTable(c.table, c.handler, request(guest(), "GET", c.target, c.pathValues));
    EXPECT_EQ(res.status, 500) << c.name;
    EXPECT_NE(res.body.find("</html>"), std::string::npos) << c.name;
    EXPECT_NE(res.body.find(text("error_internal_title")), std::string::npos) << c.name;
    EXPECT_EQ(res.body.find("_away"), std::string::npos) << c.name << ": the statement's error stays in the log";
  }
}

// The item page's lists (tags, comments) and what it shows of the viewer's own state (votes on
// the item and its comments, favourite, follow of the author, paid order) are read like the rest
// of the page: a failed read is the error page, never an empty list or a "no".
TEST_F(FailedQueries, TheItemPageListsAndViewerStateAreNeverShownEmpty) {
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_items SET access_mode = 1 WHERE id = 1"));
  // The item's author is someone else than the reader, so the page asks about following them.
  ASSERT_TRUE(
      db->UpdatePrepared("REPLACE INTO vt_users (id, username, email, role, group_id, status) "
                         "VALUES (1, 'owner', 'owner@example.test', 0, 2, 1)"));
  ASSERT_TRUE(
      db->InsertPrepared("INSERT INTO vt_item_comments (item_id, user_id, content, status, behavior_score, created_at) "
                         "VALUES (1, 1, 'A visible comment', 1, 0, 1000)"));
  const test::Visitor member = signIn("reader");
  const test::Visitor keyed = guest(std::string(32, 'k'));
  struct Case {
    const char* table;
    const test::Visitor& who;
  };
  const Case cases[] = {
      {"vt_item_tags", keyed},       {"vt_item_comments", keyed},          {"vt_comment_likes", member},
      {"vt_item_likes", member},     {"vt_comment_dislike_guests", keyed}, {"vt_item_dislike_guests", keyed},
      {"vt_item_favorites", member}, {"vt_user_follows", member},          {"vt_orders", member},
  };
  for (const Case& c : cases) {
    http::Response res = withoutTable(c.table, HandlePublicItem, request(c.who, "GET", "/item/1", {{"id", "1"}}));
    EXPECT_EQ(res.status, 500) << c.table;
    EXPECT_NE(res.body.find(text("error_internal_title")), std::string::npos) << c.table;
    EXPECT_EQ(res.body.find("A visible comment"), std::string::npos) << c.table;
  }
  for (const test::Visitor& who : {member, keyed}) {
    http::Response res = call(HandlePublicItem, request(who, "GET", "/item/1", {{"id", "1"}}));
    EXPECT_EQ(res.status, 200);
    EXPECT_NE(res.body.find("A visible comment"), std::string::npos);
  }
}

TEST_F(FailedQueries, JSONEndpointsAnswerAJSONError) {
  test::Visitor member = signIn("fan");
  const std::string body = R"({"item_id":1,"action":"add"})";
  http::Response favorite =
      withoutTable("vt_item_favorites", HandleAPIItemFavorite, request(member, "POST", "/api/item/favorite", {}, body));
  EXPECT_EQ(favorite.status, 500);
  EXPECT_EQ(test::jsonMember(favorite.body, "success"), "false");
  EXPECT_EQ(test::jsonMember(favorite.body, "message"), text("error_internal_message"));

  http::Response counts = withoutTable("vt_item_tags", HandleAPITagsPublishedCounts,
                                       request(member, "GET", "/api/tags/published-counts?tags=go"));
  EXPECT_EQ(counts.status, 500) << "a failed count is not a count of zero";
  EXPECT_EQ(test::jsonMember(counts.body, "success"), "false");

  http::Response like =
      withoutTable("vt_items", HandleAPIItemLike, request(member, "POST", "/api/item/1/like", {{"id", "1"}}));
  EXPECT_EQ(like.status, 500);
  EXPECT_EQ(test::jsonMember(like.body, "success"), "false");
}

}  // namespace
}  // namespace vt::catalogue

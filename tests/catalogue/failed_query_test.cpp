// A statement that fails (here: its table is gone) is answered as a failure in the request's own
// form: never as a missing page, an empty list or a success.
#include <gtest/gtest.h>

#include "catalogue/browse_routes.h"
#include "catalogue/favorite.h"
#include "catalogue/item_page.h"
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
  };
  for (const Case& c : cases) {
    http::Response res = withoutTable(c.table, c.handler, request(guest(), "GET", c.target, c.pathValues));
    EXPECT_EQ(res.status, 500) << c.name;
    EXPECT_NE(res.body.find("</html>"), std::string::npos) << c.name;
    EXPECT_NE(res.body.find(text("error_internal_title")), std::string::npos) << c.name;
    EXPECT_EQ(res.body.find("_away"), std::string::npos) << c.name << ": the statement's error stays in the log";
  }
}

TEST_F(FailedQueries, JSONEndpointsAnswerAJSONError) {
  test::Visitor member = signIn("fan");
  const std::string body = R"({"item_id":1,"action":"add"})";
  http::Response favorite = withoutTable("vt_item_favorites", HandleAPIItemFavorite,
                                         request(member, "POST", "/api/item/favorite", {}, body));
  EXPECT_EQ(favorite.status, 500);
  EXPECT_EQ(test::jsonMember(favorite.body, "success"), "false");
  EXPECT_EQ(test::jsonMember(favorite.body, "message"), text("error_internal_message"));

  http::Response like = withoutTable("vt_items", HandleAPIItemLike,
                                     request(member, "POST", "/api/item/1/like", {{"id", "1"}}));
  EXPECT_EQ(like.status, 500);
  EXPECT_EQ(test::jsonMember(like.body, "success"), "false");
}

}  // namespace
}  // namespace vt::catalogue

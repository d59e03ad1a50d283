/*
 * Sends JSON bodies to the favourite handler as a member or a guest and checks both the reply and
 * the rows left in vt_item_favorites. The main test is a chain in which a step starts from the
 * state left by the one before it. The others make the insert fail inside the database, or send
 * the request without a session.
 */
#include "catalogue/favorite.h"

#include <gtest/gtest.h>

#include "item_test_support.h"

namespace vt::catalogue {
namespace {

class Favorites : public test::ItemDatabaseTest {
 protected:
  http::Response fav(const test::Visitor& who, const std::string& body) {
    return call(HandleAPIItemFavorite, request(who, "POST", "/api/item/favorite", {}, body));
  }
};

// The order of the steps matters: two toggles switch the favourite on and off, two adds leave it
// on, the remove by reference takes it off, and the second remove finds nothing to delete.
TEST_F(Favorites, ActionsAndResultingState) {
  test::Visitor user = signIn("fan");
  const std::string r2 = ref(2);
  struct Step {
    std::string body;
    int status;
    std::string favorited;
  } steps[] = {
      {R"({"item_id": 2})", 200, "true"},  // empty action toggles
      {R"({"item_id": 2, "action": ""})", 200, "false"},
      {R"({"item_ref": ")" + r2 + R"(", "action": "ADD"})", 200, "true"},  // reference alone, capitals
      {R"({"item_id": 2, "action": "add"})", 200, "true"},                 // twice: still one row
      {R"({"item_id": 999, "item_ref": ")" + r2 + R"(", "action": "remove"})", 200, "false"},  // ref decides
      {R"({"item_id": 2, "action": "remove"})", 200, "false"},                                 // not a favourite
      {R"({"item_id": 4, "action": "add"})", 404, "<none>"},
      {R"({"item_id": 2, "action": "like"})", 400, "<none>"},
      {R"({"item_id": 999, "action": "like"})", 404, "<none>"},
      {R"({"item_id": "2"})", 400, "<none>"},
      {R"({"item_id": 2, "item_ref": "bogus"})", 400, "<none>"},
      {R"({"item_id": 0})", 400, "<none>"},
  };
  for (const Step& s : steps) {
    auto r = fav(user, s.body);
    EXPECT_EQ(r.status, s.status) << s.body.substr(0, 80);
    EXPECT_EQ(test::jsonMember(r.body, "data.favorited"), s.favorited) << s.body.substr(0, 80);
    // The step that pairs id 999 with the reference of item 2 must answer 2, which shows that the
    // reference won.
    if (s.status == 200) {
      EXPECT_EQ(test::jsonMember(r.body, "data.item_id"), "2") << s.body.substr(0, 80);
    }
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_favorites"), 0);
  // Removing needs no existing item, whereas the same id with an unknown action got 404 above.
  auto gone = fav(user, R"({"item_id": 999, "action": "remove"})");
  EXPECT_EQ(gone.status, 200);
  EXPECT_EQ(test::jsonMember(gone.body, "data.favorited"), "false");
  ASSERT_EQ(fav(user, R"({"item_id": 2, "action": "add"})").status, 200);
  ASSERT_EQ(fav(user, R"({"item_id": 2, "action": "add"})").status, 200);
  // Both adds answer 200, so only the row count can reveal a duplicate.
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_favorites WHERE user_id = ? AND item_id = 2", {user.id}), 1);
}

// A write that fails is answered as a failure, never as the state the member asked for.
TEST_F(Favorites, AFailedWriteIsReported) {
  test::Visitor user = signIn("refused");
  ASSERT_TRUE(
      db->UpdatePrepared("CREATE TRIGGER vt_test_refuse_favorite BEFORE INSERT ON vt_item_favorites "
                         "FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'"));
  auto add = fav(user, R"({"item_id": 2, "action": "add"})");
  auto toggle = fav(user, R"({"item_id": 2})");
  ASSERT_TRUE(db->UpdatePrepared("DROP TRIGGER vt_test_refuse_favorite"));
  // With no row stored, the toggle has to insert as well, so both requests run into the trigger.
  for (const auto& r : {add, toggle}) {
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_EQ(test::jsonMember(r.body, "data.favorited"), "<none>");
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_favorites"), 0);
}

TEST_F(Favorites, NeedsASignedInPost) {
  auto r = fav(guest(), R"({"item_id": 2})");
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(test::jsonMember(r.body, "message"), text("please_login"));
}

}  // namespace
}  // namespace vt::catalogue

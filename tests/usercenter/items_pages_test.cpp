// The user centre's entry, the member's item list with its filters and pager, and the owner's
// view of one item.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "usercenter/user_item_view.h"
#include "usercenter/user_items_page.h"
#include "usercenter/user_root.h"
#include "usercenter_fixture.h"

namespace vt::usercenter {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Needs nothing beyond the shared fixture; the class gives these tests a suite name of their own.
class UserItemsPages : public test::UserCenterTest {};

TEST_F(UserItemsPages, RootSendsMembersToTheirItems) {
  test::Member alice = member("alice");
  http::Response in = call(HandleUserRoot, as(alice, "GET", "/user"));
  EXPECT_EQ(in.status, 302);
  EXPECT_EQ(in.headers.get("Location"), "/user/items");
  // Paths below /user that the root handler does not know are not redirected to the list.
  EXPECT_EQ(call(HandleUserRoot, as(alice, "GET", "/user/nothing")).status, 404);
}

TEST_F(UserItemsPages, ListPagesFiltersAndSendsPagesPastTheEndBack) {
  test::Member alice = member("alice");
  test::Member bob = member("bob");
  // The fifth argument sets the time of the last change, which orders the list. Alice has 25 items
  // of type 2 and two newer ones of type 1, 27 in all. Bob's item is the newest and would lead the
  // list if it were not limited to the owner.
  for (int i = 0; i < 25; ++i) addItem(alice.id, "Soft " + std::to_string(i), 2, 2, 1000 + i);
  addItem(alice.id, "Code pending", 1, 1, 5000);
  addItem(alice.id, "Code offline", 4, 1, 5001);
  addItem(bob.id, "Bob's item", 1, 1, 6000);

  // Type 2 alone makes pages of 10, 10 and 5, so page 9 goes to page 3. The filter stays in the
  // address; without it the member would land in the unfiltered list.
  http::Response past = call(HandleUserItems, as(alice, "GET", "/user/items?type=2&page=9"));
  EXPECT_EQ(past.status, 302);
  EXPECT_EQ(past.headers.get("Location"), "/user/items?page=3&type=2");

  http::Response last = call(HandleUserItems, as(alice, "GET", "/user/items?type=2&page=3"));
  EXPECT_EQ(last.status, 200);
  EXPECT_EQ(occurrences(last.body, "<tr data-item-id="), 5);
  // The address stands in an HTML attribute, so its ampersand is expected in escaped form.
  EXPECT_THAT(last.body, HasSubstr(R"(href="/user/items?page=2&amp;type=2" rel="prev")"));
  EXPECT_THAT(last.body, Not(HasSubstr("Bob&#39;s item")));

  // Zero, negative and non-numeric pages are shown as page 1 without a redirect, unlike pages past
  // the end.
  for (const char* page : {"0", "-3", "word"}) {
    SCOPED_TRACE(page);
    http::Response first = call(HandleUserItems, as(alice, "GET", std::string("/user/items?page=") + page));
    EXPECT_EQ(first.status, 200);
    EXPECT_THAT(first.body, HasSubstr("Code offline")) << "page 1 shows the newest change first";
    EXPECT_EQ(occurrences(first.body, "<tr data-item-id="), 10);
  }

  // Page 1 has two addresses here: the previous link names it with page=1, while the numbered link
  // is the bare path.
  http::Response second = call(HandleUserItems, as(alice, "GET", "/user/items?page=2"));
  EXPECT_THAT(second.body, HasSubstr(R"(href="/user/items?page=1" rel="prev")")) << "the previous link keeps page 1";
  EXPECT_THAT(second.body, HasSubstr(R"(<a class="pager-link" href="/user/items" aria-label="Page 1">)"))
      << "the numbered link of page 1 carries no page";

  // Of 27 items, page 3 holds the last 7. The status is still carried in the pager links although
  // it does not narrow the list.
  http::Response offline = call(HandleUserItems, as(alice, "GET", "/user/items?status=4&page=3"));
  EXPECT_EQ(offline.status, 200) << "status 4 filters nothing: 27 items make 3 pages";
  EXPECT_EQ(occurrences(offline.body, "<tr data-item-id="), 7);
  EXPECT_THAT(offline.body, HasSubstr(R"(href="/user/items?page=2&amp;status=4" rel="prev")"));

  // Status 1 does filter. Bob's pending item has the same status and must not raise the count to
  // 2.
  http::Response pending = call(HandleUserItems, as(alice, "GET", "/user/items?status=1"));
  EXPECT_EQ(occurrences(pending.body, "<tr data-item-id="), 1);
  EXPECT_THAT(pending.body, HasSubstr("Code pending"));
}

TEST_F(UserItemsPages, EmptyListShowsAnyPageAndTheOutcomeFlags) {
  test::Member alice = member("alice");
  // An empty list has no last page, so page 9 is shown as it is, without a pager.
  http::Response empty = call(HandleUserItems, as(alice, "GET", "/user/items?page=9"));
  EXPECT_EQ(empty.status, 200);
  EXPECT_THAT(empty.body, HasSubstr(text("user_items_empty")));
  EXPECT_THAT(empty.body, Not(HasSubstr("pager-nav")));
  EXPECT_THAT(call(HandleUserItems, as(alice, "GET", "/user/items?deleted=1")).body, HasSubstr("items-deleted"));
  EXPECT_THAT(call(HandleUserItems, as(alice, "GET", "/user/items?err=del")).body, HasSubstr("items-delete-failed"));
  // The failure note is tied to the value "del", not to the mere presence of err.
  EXPECT_THAT(call(HandleUserItems, as(alice, "GET", "/user/items?err=other")).body,
              Not(HasSubstr("items-delete-failed")));
}

TEST_F(UserItemsPages, OwnerViewHidesOtherMembersItemsAndMovesNumericAddresses) {
  test::Member alice = member("alice");
  test::Member bob = member("bob");
  const int64_t id = addItem(alice.id, "Alice's tool", 3);
  // The rejected item gets a reason for its owner to read and a detail text in Markdown, which the
  // view is expected to turn into HTML.
  ASSERT_TRUE(
      db->UpdatePrepared("UPDATE vt_items SET reject_reason = 'Needs a licence', detail_html = '**bold**' "
                         "WHERE id = ?",
                         {id}));
  // The file is stored as pending instead of the helper's default "ready", so the view has to show
  // a notice in place of the picture.
  const int64_t shot = addFile(alice.id, id, "screenshot", "pending");
  ASSERT_TRUE(db->InsertPrepared("INSERT INTO vt_item_screenshots (item_id, file_id, sort_order) VALUES (?, ?, 0)",
                                 {id, shot}));
  ASSERT_TRUE(db->InsertPrepared("INSERT INTO vt_item_tags (item_id, tag, tag_key) VALUES (?, 'Go', 'go')", {id}));

  // The handler is called without the router, so the path value that a route match would supply is
  // filled in by hand. The same segment goes into the target and into pathValues, and the two must
  // agree.
  auto view = [&](const test::Member& who, const std::string& segment, const std::string& query = "") {
    http::Request req = as(who, "GET", "/user/item/" + segment + query);
    req.pathValues = {{"ref", segment}};
    return call(HandleUserItemMine, req);
  };
  http::Response own = view(alice, ref(id), "?ok=1");
  ASSERT_EQ(own.status, 200);
  EXPECT_THAT(own.body, HasSubstr("Needs a licence"));
  EXPECT_THAT(own.body, HasSubstr("<strong>bold</strong>"));
  EXPECT_THAT(own.body, HasSubstr(text("user_item_file_not_ready"))) << "a screenshot not ready has no preview";
  // The link carries the tag's key "go", not the spelling "Go" that was stored for display.
  EXPECT_THAT(own.body, HasSubstr(R"(href="/source?tag=go")"));
  EXPECT_THAT(own.body, HasSubstr("/user/submit?id=" + ref(id))) << "a rejected item can be edited";

  EXPECT_EQ(view(bob, ref(id)).status, 404) << "another member's item looks missing";
  EXPECT_EQ(view(alice, "junk").status, 404);
  // The owner's numeric address is redirected to the public reference, and the query goes along so
  // that the saved note (ok=1) is not lost on the way.
  http::Response numeric = view(alice, std::to_string(id), "?ok=1");
  EXPECT_EQ(numeric.status, 302);
  EXPECT_EQ(numeric.headers.get("Location"), "/user/item/" + ref(id) + "?ok=1");
}

// The owner's view shows how many published items share each tag; a failed count is the error
// page, not a count of zero.
TEST_F(UserItemsPages, OwnerViewAnswersAFailedTagCount) {
  test::Member alice = member("alice");
  const int64_t id = addItem(alice.id, "Alice's tool", 1);
  // The item needs a tag, or there would be no count that could fail.
  ASSERT_TRUE(db->InsertPrepared("INSERT INTO vt_item_tags (item_id, tag, tag_key) VALUES (?, 'Go', 'go')", {id}));
  http::Request req = as(alice, "GET", "/user/item/" + ref(id));
  req.pathValues = {{"ref", ref(id)}};
  // Only the count reads the items' status by name.
  ASSERT_TRUE(db->UpdatePrepared("ALTER TABLE vt_items RENAME COLUMN status TO status_gone"));
  // The request runs while the column is renamed, and the name is restored before the checks.
  // call() takes the request by value, so the same one can be sent again below.
  http::Response res = call(HandleUserItemMine, req);
  ASSERT_TRUE(db->UpdatePrepared("ALTER TABLE vt_items RENAME COLUMN status_gone TO status"));
  EXPECT_EQ(res.status, 500);
  EXPECT_THAT(res.body, HasSubstr(text("error_internal_title")));
  // The same request succeeds once the column is back, so the 500 came from the failed count and
  // not from the member or the item.
  EXPECT_EQ(call(HandleUserItemMine, req).status, 200);
}

}  // namespace
}  // namespace vt::usercenter

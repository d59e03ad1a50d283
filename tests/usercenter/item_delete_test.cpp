// A member deleting their own item: who may delete what, the rows that go with it, and the
// files that stay as the member's uploads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "usercenter/user_item_delete.h"
#include "usercenter_fixture.h"

namespace vt::usercenter {
namespace {

// Builds an item with rows hanging on it in many tables and counts what is left afterwards, so a
// test can tell a full deletion from a refused or rolled-back one.
class UserItemDelete : public test::UserCenterTest {
 protected:
  http::Response del(const test::Member& who, const std::string& id) {
    return call(HandleUserItemDelete, as(who, "POST", "/user/item/delete", test::encodeForm({{"id", id}})));
  }

  // One row in every table that hangs on the item.
  void dependents(int64_t itemID, int64_t userID) {
    // The comment comes first because the next three rows need its id. The helper returns void so
    // that ASSERT can be used in it.
    auto comment = db->InsertPrepared("INSERT INTO vt_item_comments (item_id, user_id, content) VALUES (?, ?, 'hi')",
                                      {itemID, userID});
    ASSERT_TRUE(comment);
    // These rows name the comment and not the item, so a deletion has to reach them through the
    // item's comments.
    for (const char* sql : {"INSERT INTO vt_comment_likes (user_id, comment_id) VALUES (1, ?)",
                            "INSERT INTO vt_comment_like_guests (anon_key, comment_id) VALUES ('k', ?)",
                            "INSERT INTO vt_item_reports (reporter_id, comment_id) VALUES (1, ?)"}) {
      ASSERT_TRUE(db->UpdatePrepared(sql, {*comment})) << sql;
    }
    for (const char* sql : {"INSERT INTO vt_item_favorites (user_id, item_id) VALUES (1, ?)",
                            "INSERT INTO vt_item_likes (user_id, item_id) VALUES (1, ?)",
                            "INSERT INTO vt_item_reports (reporter_id, item_id) VALUES (1, ?)",
                            "INSERT INTO vt_download_logs (item_id) VALUES (?)",
                            "INSERT INTO vt_item_tags (item_id, tag, tag_key) VALUES (?, 'Go', 'go')",
                            "INSERT INTO vt_item_tag_rel (item_id, tag_id, tag) VALUES (?, 1, 'Go')",
                            "INSERT INTO vt_item_categories (item_id, category_id) VALUES (?, 1)",
                            "INSERT INTO vt_item_i18n (item_id, locale) VALUES (?, 'en')"}) {
      ASSERT_TRUE(db->UpdatePrepared(sql, {itemID})) << sql;
    }
  }

  // Sums the rows that still belong to the item. Right after dependents() that is 12: one in each
  // of the nine tables, the item itself and the two comment votes. The vote tables have no item id
  // to filter by and are counted whole, which works because SetUp empties them. The report on the
  // comment is not part of the sum, since it was inserted without an item id.
  int64_t leftFor(int64_t itemID) {
    int64_t n = 0;
    for (const char* table :
         {"vt_item_comments", "vt_item_favorites", "vt_item_likes", "vt_item_reports", "vt_download_logs",
          "vt_item_tags", "vt_item_tag_rel", "vt_item_categories", "vt_item_i18n"}) {
      n += count(std::string("SELECT COUNT(*) FROM ") + table + " WHERE item_id = ?", {itemID});
    }
    return n + count("SELECT COUNT(*) FROM vt_items WHERE id = ?", {itemID}) +
           count("SELECT COUNT(*) FROM vt_comment_likes") + count("SELECT COUNT(*) FROM vt_comment_like_guests");
  }
};

TEST_F(UserItemDelete, OwnerDeletesPendingAndRejectedItemsAndKeepsTheFiles) {
  test::Member alice = member("alice");
  // Status 1 is the pending item and 3 the rejected one, the two states in which an owner may
  // delete.
  for (int64_t status : {1, 3}) {
    SCOPED_TRACE(status);
    const int64_t id = addItem(alice.id, "Mine", status);
    dependents(id, alice.id);
    // The file and its archive entry are not counted by leftFor(), because they are meant to
    // outlive the item. They are checked on their own below.
    const int64_t archive = addFile(alice.id, id, "archive");
    ASSERT_TRUE(db->UpdatePrepared(
        "INSERT INTO vt_item_archive_entries (file_id, item_id, rel_path) VALUES (?, ?, 'a')", {archive, id}));
    // The reference and the numeric id both name the item.
    http::Response res = del(alice, status == 1 ? ref(id) : std::to_string(id));
    EXPECT_EQ(res.status, 302);
    EXPECT_EQ(res.headers.get("Location"), "/user/items?deleted=1");
    // Zero covers the item, its nine tables and the comment votes. In the second round it also
    // relies on the first round having left no votes behind.
    EXPECT_EQ(leftFor(id), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_files WHERE id = ? AND item_id IS NULL AND user_id = ?",
                    {archive, alice.id}),
              1)
        << "the upload stays the member's, bound to no item";
    // The entries are looked up by file, as they describe the archive that the member keeps.
    EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_archive_entries WHERE file_id = ?", {archive}), 1);
  }
}

TEST_F(UserItemDelete, RefusalsChangeNothing) {
  test::Member alice = member("alice");
  test::Member bob = member("bob");
  const int64_t published = addItem(alice.id, "Live", 2);
  const int64_t offline = addItem(alice.id, "Off", 4);
  const int64_t bobs = addItem(bob.id, "Bob's", 1);
  // Two kinds of refusal. Alice's own items with status 2 or 4 return to the list with the failure
  // flag. Another member's item, an unknown number, an unreadable id and an empty id all return to
  // the plain list, so Bob's item is answered like a missing one.
  struct Case {
    std::string id;
    std::string location;
  } cases[] = {
      {ref(published), "/user/items?err=del"},
      {std::to_string(offline), "/user/items?err=del"},
      {ref(bobs), "/user/items"},
      {"999999", "/user/items"},
      {"nonsense", "/user/items"},
      {"", "/user/items"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(del(alice, c.id).headers.get("Location"), c.location);
  }
  // SetUp emptied the table, so the count is exactly the three items added above.
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_items"), 3);

  // Group 77 gets no permission rows here. The ON DUPLICATE KEY part changes nothing and lets the
  // insert pass when the group is already there.
  ASSERT_TRUE(
      db->UpdatePrepared("INSERT INTO vt_groups (id, slug, name) VALUES (77, 'readers', 'Readers') "
                         "ON DUPLICATE KEY UPDATE slug = slug"));
  test::Member reader = member("reader", 77);
  // The item is pending and the reader's own, which would otherwise be deletable, so the 403 comes
  // from the group's rights alone.
  const int64_t own = addItem(reader.id, "Pending", 1);
  http::Response refused = del(reader, ref(own));
  EXPECT_EQ(refused.status, 403) << "a group without item.delete_own";
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_items WHERE id = ?", {own}), 1);

  // Without the table the rights cannot be read. Alice does not own this item, so with a working
  // lookup she would be sent to the plain list; the 500 shows that the rights are settled before
  // the item is.
  ASSERT_TRUE(db->UpdatePrepared("RENAME TABLE vt_group_permissions TO vt_group_permissions_away"));
  http::Response failed = del(alice, ref(own));
  ASSERT_TRUE(db->UpdatePrepared("RENAME TABLE vt_group_permissions_away TO vt_group_permissions"));
  EXPECT_EQ(failed.status, 500) << "a failed rights lookup is no refusal";
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_items WHERE id = ?", {own}), 1);
}

TEST_F(UserItemDelete, AFailingStatementRollsEverythingBack) {
  test::Member alice = member("alice");
  const int64_t id = addItem(alice.id, "Mine", 1);
  dependents(id, alice.id);
  // Taken while all tables are in place, to be compared with the count after the failed attempt.
  const int64_t before = leftFor(id);
  // The ninth statement (item likes) fails on a missing table; the first eight must not stick.
  ASSERT_TRUE(db->UpdatePrepared("RENAME TABLE vt_item_likes TO vt_item_likes_away"));
  http::Response res = del(alice, ref(id));
  // The table has to be back before leftFor() runs, because that count reads vt_item_likes too.
  ASSERT_TRUE(db->UpdatePrepared("RENAME TABLE vt_item_likes_away TO vt_item_likes"));
  // A database failure gives the member the same flag as an item that may not be deleted; the
  // difference is the rollback checked next.
  EXPECT_EQ(res.headers.get("Location"), "/user/items?err=del");
  EXPECT_EQ(leftFor(id), before);
}

}  // namespace
}  // namespace vt::usercenter

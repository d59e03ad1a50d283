/*
 * Checks the group permission queries against a real MySQL database: whether a group holds a
 * right, and whether it may submit to one category or to a list of them. Before each test the
 * fixture empties both grant tables and refills the rights, so a test inserts just the category
 * rows it needs. Tables of cases then pair arguments with the expected answer. The last test takes
 * the tables away to show what a failing query yields.
 */
#include <gtest/gtest.h>

#include <vector>

#include "db/database.h"
#include "services/permissions/group_permissions.h"
#include "support/schema_loader.h"

namespace vt::services {

using namespace db;

namespace {

// The install schema with its seeded groups 1 and 2 holding the four rights, and no category
// access rows.
class GroupPermissionsTest : public test::InstallSchemaTest {
 protected:
  void SetUp() override {
    InstallSchemaTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that call, so it has to be
    // noticed here, before suiteConfig_ is dereferenced.
    if (IsSkipped() || HasFatalFailure()) return;
    auto handle = OpenMySQL(*suiteConfig_);
    ASSERT_TRUE(handle) << handle.error().message;
    db = *handle;
    exec("DELETE FROM vt_group_category_acl");
    exec("DELETE FROM vt_group_permissions");
    exec(
        "INSERT INTO vt_group_permissions (group_id, permission_id) SELECT g.id, p.id FROM vt_groups g "
        "CROSS JOIN vt_permissions p WHERE g.id IN (1, 2)");
  }
  void TearDown() override {
    // TearDown runs even when SetUp stopped early, and db is still null then.
    if (db) (void)db->Close();
  }

  // A failed ASSERT leaves only this helper; the calling test carries on, already marked as
  // failed.
  void exec(std::string_view sql) {
    auto r = db->UpdatePrepared(sql);
    ASSERT_TRUE(r) << sql << ": " << r.error().message;
  }

  std::shared_ptr<Database> db;
};

TEST_F(GroupPermissionsTest, RightsComeFromGrantRows) {
  struct Case {
    int64_t group;
    std::string slug;
    bool want;
  };
  const Case cases[] = {
      {2, "item.submit", true},        {2, "item.delete_own", true}, {2, "article.submit", true},
      {1, "article.delete_own", true}, {2, "admin.all", false},      {2, "", false},
      {0, "item.submit", false},       {-1, "item.submit", false},   {99, "item.submit", false},
  };
  for (const Case& c : cases) EXPECT_EQ(GroupHasPermission(*db, c.group, c.slug), c.want) << c.group << c.slug;

  // Relies on permission id 1 being item.submit. Group 1 keeps its own row, so the answer has to
  // depend on the group as well.
  exec("DELETE FROM vt_group_permissions WHERE group_id = 2 AND permission_id = 1");
  EXPECT_FALSE(GroupHasPermission(*db, 2, "item.submit"));
  EXPECT_TRUE(GroupHasPermission(*db, 1, "item.submit"));
}

TEST_F(GroupPermissionsTest, OnlyScopeModeTwoConsultsTheCategoryAccessRows) {
  exec(
      "INSERT INTO vt_group_category_acl (group_id, category_id, allow_submit) VALUES (2, 10, 1), (2, 11, 0), "
      "(3, 12, 1)");
  struct Case {
    int64_t group;
    int mode;
    int64_t category;
    bool want;
  };
  // Category 11 has a row with allow_submit 0: mode 1 ignores it and mode 2 obeys it. Category 12
  // is granted to group 3 alone, so group 2 is refused there. A group or category id of zero is
  // refused even in mode 1.
  const Case cases[] = {
      {2, 1, 10, true}, {2, 1, 11, true},  {2, 1, 999, true}, {2, 0, 11, true},  {2, 3, 11, true},
      {2, 2, 10, true}, {2, 2, 11, false}, {2, 2, 12, false}, {3, 2, 12, true},  {2, 2, 999, false},
      {2, 1, 0, false}, {0, 1, 10, false}, {0, 2, 10, false}, {2, 2, -5, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GroupAllowsCategorySubmit(*db, c.group, c.mode, c.category), c.want)
        << c.group << " mode " << c.mode << " cat " << c.category;
  }
}

TEST_F(GroupPermissionsTest, ChecksAFormsCategoriesTogether) {
  exec(
      "INSERT INTO vt_group_category_acl (group_id, category_id, allow_submit) VALUES (2, 10, 1), (2, 11, 0), "
      "(2, 12, 1)");
  struct Case {
    int mode;
    std::vector<int64_t> categories;
    bool want;
  };
  // One refused category refuses the whole form, and repeated ids do no harm. An empty list is
  // refused in mode 2.
  const Case cases[] = {
      {2, {10, 12}, true}, {2, {10, 12, 10, 12}, true}, {2, {10, 11}, false}, {2, {10, 999}, false},
      {2, {}, false},      {1, {10, 11, 999}, true},    {1, {10, 0}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GroupAllowsCategoriesSubmit(*db, 2, c.mode, c.categories), c.want)
        << "mode " << c.mode << " with " << c.categories.size() << " categories";
  }
}

TEST_F(GroupPermissionsTest, DatabaseErrorsCountAsNo) {
  exec("INSERT INTO vt_group_category_acl (group_id, category_id, allow_submit) VALUES (2, 10, 1)");
  exec("RENAME TABLE vt_group_permissions TO off_group_permissions, vt_group_category_acl TO off_group_category_acl");
  EXPECT_FALSE(GroupHasPermission(*db, 2, "item.submit"));
  EXPECT_FALSE(GroupAllowsCategorySubmit(*db, 2, 2, 10));
  EXPECT_TRUE(GroupAllowsCategorySubmit(*db, 2, 1, 10));  // mode 1 asks nothing
  // Puts the names back, since the DELETE statements in SetUp address them.
  exec("RENAME TABLE off_group_permissions TO vt_group_permissions, off_group_category_acl TO vt_group_category_acl");
}

}  // namespace
}  // namespace vt::services

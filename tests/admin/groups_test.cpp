/*
 * Checks creating, updating, deleting and listing user groups by posting forms to the group screen
 * as "boss" and comparing whole JSON replies, then reading the tables to see what was stored.
 * Groups 1 and 2 are the standing rows: group 1 cannot be deleted, and group 2 supplies the
 * permissions a new group starts with. Set-up removes the groups above 2 together with their
 * permissions, so a test that alters group 2 has to restore it itself.
 */
#include <gtest/gtest.h>

#include "admin/groups_screen.h"
#include "admin_fixture.h"

namespace vt::admin {

using namespace vt::db;

namespace {

class AdminGroupsTest : public test::AdminTest {
 protected:
  void SetUp() override {
    test::AdminTest::SetUp();
    // A skip or fatal failure raised in the base set-up returns only from that function, so it is
    // checked here before any statement runs.
    if (IsSkipped() || HasFatalFailure()) return;
    exec("DELETE FROM vt_groups WHERE id > 2");
    exec("DELETE FROM vt_group_permissions WHERE group_id > 2");
  }
  // The form is sent as written, so values must already be percent-encoded.
  http::Response post(const std::string& form) {
    return serveScreen(adminGroupActions, ajax(request("POST", "/admin/groups", "boss", form)));
  }
  // Builds the exact body, with "message" before "success" and a newline at the end. The text is
  // not escaped, so it suits only messages without quotes or backslashes.
  static std::string reply(bool ok, const std::string& text) {
    return "{\"message\":\"" + text + "\",\"success\":" + (ok ? "true" : "false") + "}\n";
  }
  // The outer result tells whether the query ran, the inner optional whether a row was found. A
  // failed query is recorded as a test failure and then looks like a missing group.
  std::optional<Row> group(const std::string& slug) {
    auto r = db->GetRowPrepared("SELECT * FROM vt_groups WHERE slug = ?", {slug});
    EXPECT_TRUE(r);
    return r ? *r : std::nullopt;
  }
  int64_t count(const std::string& sql, const SqlArgs& args = {}) { return toInt64(*db->GetOnePrepared(sql, args)); }
};

const std::string kSlugMsg = "标识 slug 须为小写字母开头，仅含小写字母、数字、下划线，最长 32 字符";
const std::string kNameMsg = "组名为必填，且不超过 64 字符";

std::string repeat(const std::string& unit, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += unit;
  return s;
}

TEST_F(AdminGroupsTest, CreateRules) {
  // Three bytes per character separate the two kinds of limit. A name of 64 passes at 192 bytes
  // and 65 is refused, so names are counted in characters. A description of 85 passes at 255 bytes
  // and 86, at 258, is refused, which fits a limit in bytes.
  const std::string han = "%E7%BB%84";  // one three-byte character
  struct Case {
    std::string form;
    std::string message;
  } refused[] = {
      {"slug=1abc&name=x", kSlugMsg},
      {"slug=_abc&name=x", kSlugMsg},
      {"slug=a-b&name=x", kSlugMsg},
      {"slug=" + std::string(33, 'a') + "&name=x", kSlugMsg},
      {"slug=ok&name=%20", kNameMsg},
      {"slug=ok&name=" + repeat(han, 65), kNameMsg},
      {"slug=ok&name=x&description=" + repeat(han, 86), "描述过长"},
      {"slug=member&name=x", "该 slug 已存在"},
  };
  for (const Case& c : refused) {
    http::Response res = post("_action=create&" + c.form);
    EXPECT_EQ(res.status, 400) << c.form;
    EXPECT_EQ(res.body, reply(false, c.message)) << c.form;
  }
  EXPECT_EQ(post("_action=explode").body, reply(false, "未知操作"));

  // Only slug, name and description can be refused; the other fields are corrected. The slug is
  // trimmed and lowercased to "editors", scope mode 3 becomes 1, status 5 becomes 1 and the sort
  // order "x" becomes 0.
  http::Response made = post("_action=create&slug=%20Editors%20&name=" + repeat(han, 64) +
                             "&description=" + repeat(han, 85) + "&categories_scope_mode=3&status=5&sort_order=x");
  EXPECT_EQ(made.body, reply(true, "已创建用户组"));
  auto editors = group("editors");
  ASSERT_TRUE(editors);
  EXPECT_EQ(toInt64(editors->at("categories_scope_mode")), 1);
  EXPECT_EQ(toInt64(editors->at("status")), 1);
  EXPECT_EQ(toInt64(editors->at("sort_order")), 0);
  const int64_t id = toInt64(editors->at("id"));
  // The permissions of group 2 at that moment, and only those.
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_group_permissions WHERE group_id = ?", {id}),
            count("SELECT COUNT(*) FROM vt_group_permissions WHERE group_id = 2"));
  // Taking a permission from group 2 must not touch the new group, which shows that it holds its
  // own copy and no link. The row is put back below because set-up does not restore group 2.
  exec("DELETE FROM vt_group_permissions WHERE group_id = 2 AND permission_id = 1");
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_group_permissions WHERE group_id = ? AND permission_id = 1", {id}), 1);
  exec("INSERT INTO vt_group_permissions (group_id, permission_id) VALUES (2, 1)");

  // An empty status means 0, whereas the out-of-range 5 above became 1.
  ASSERT_EQ(post("_action=create&slug=quiet&name=Quiet&status=").status, 200);
  EXPECT_EQ(toInt64(group("quiet")->at("status")), 0);
  auto log = actionLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "groups.create|groups|id=" + std::to_string(id) + " slug=editors"),
            log.end());
}

TEST_F(AdminGroupsTest, UpdateAndDelete) {
  ASSERT_EQ(post("_action=create&slug=team&name=Team").status, 200);
  const std::string id = toString(group("team")->at("id"));
  // Added by hand so that the deletion has a category rule to clear as well as permissions.
  exec("INSERT INTO vt_group_category_acl (group_id, category_id, allow_submit) VALUES (?, 1, 1)",
       {group("team")->at("id")});

  EXPECT_EQ(post("_action=update&id=0&name=x").body, reply(false, "无效 ID"));
  EXPECT_EQ(post("_action=update&id=999&name=x").body, reply(false, "未找到该用户组"));
  EXPECT_EQ(post("_action=update&id=" + id + "&name=Team+B&categories_scope_mode=2&status=0&sort_order=4").body,
            reply(true, "已保存"));
  auto team = group("team");
  EXPECT_EQ(toString(team->at("name")), "Team B");
  EXPECT_EQ(toInt64(team->at("categories_scope_mode")), 2);
  EXPECT_EQ(toInt64(team->at("status")), 0);

  EXPECT_EQ(post("_action=delete&id=1").body, reply(false, "系统保留组不可删除"));
  addUser(3, "teammate", 0);
  // A member whose status is 0 still counts and blocks the deletion.
  exec("UPDATE vt_users SET group_id = ?, status = 0 WHERE id = 3", {team->at("id")});
  EXPECT_EQ(post("_action=delete&id=" + id).body, reply(false, "该组仍有成员，不可删除"));
  // The refused deletion must not have removed the permissions before noticing the member.
  EXPECT_GT(count("SELECT COUNT(*) FROM vt_group_permissions WHERE group_id = ?", {team->at("id")}), 0);

  exec("DELETE FROM vt_users WHERE id = 3");
  // The row read earlier still supplies the id, so the dependent tables can be checked after the
  // group is gone.
  EXPECT_EQ(post("_action=delete&id=" + id).body, reply(true, "已删除"));
  EXPECT_FALSE(group("team"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_group_permissions WHERE group_id = ?", {team->at("id")}), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_group_category_acl WHERE group_id = ?", {team->at("id")}), 0);
  EXPECT_EQ(post("_action=delete&id=" + id).body, reply(false, "未找到该用户组"));

  // The list shows members and permissions per group.
  http::Response list = serveScreen(adminGroups, request("GET", "/admin/groups", "boss"));
  EXPECT_EQ(list.status, 200);
  EXPECT_NE(list.body.find("<code>member</code>"), std::string::npos);
}

}  // namespace
}  // namespace vt::admin

#include "admin/groups_screen.h"

#include <re2/re2.h>

#include <ctime>

#include "admin/admin_reply.h"
#include "db/convert.h"
#include "db/database.h"
#include "db/transaction.h"
#include "core/i18n/translate.h"
#include "core/view/page_data.h"
#include "core/view/render.h"
#include "platform/base/ascii.h"
#include "platform/base/format.h"
#include "platform/base/utf8.h"
#include "services/admin/admin_action_log.h"

namespace vt {

namespace {

constexpr int64_t kProtectedGroupID = 1;
constexpr int64_t kTemplateGroupID = 2;
constexpr std::string_view kScreen = "/admin/groups";

std::string trimmed(std::string_view s) { return std::string(utf8::trimSpace(s)); }

struct GroupFields {
  std::string name;
  std::string description;
  int64_t scopeMode = 1;
  int64_t status = 1;
  int64_t sortOrder = 0;
};

GroupFields readFields(const http::Values& form) {
  GroupFields f;
  f.name = trimmed(form.get("name"));
  f.description = trimmed(form.get("description"));
  const int64_t scope = parseInt64Clamped(trimmed(form.get("categories_scope_mode")));
  f.scopeMode = scope == 2 ? 2 : 1;
  // An empty status reads as 0 (disabled); anything but 0 or 1 as enabled.
  const int64_t status = parseInt64Clamped(trimmed(form.get("status")));
  f.status = status == 0 ? 0 : 1;
  f.sortOrder = parseInt64Clamped(trimmed(form.get("sort_order")));
  return f;
}

// The name and description rules shared by create and update; empty when they hold.
std::string fieldsProblem(const GroupFields& f) {
  if (f.name.empty() || utf8::runeCount(f.name) > 64) return "组名为必填，且不超过 64 字符";
  if (f.description.size() > 255) return "描述过长";
  return "";
}

struct GroupAction {
  http::Response& res;
  const http::Request& req;
  const SessionUser& admin;
  Database& db;

  void fail(std::string_view text) const { adminActionReply(res, req, 400, text, kScreen); }
  void ok(std::string_view text) const { adminActionReply(res, req, 200, text, kScreen); }
  void log(std::string_view action, const std::string& content) const {
    writeAdminLog(&db, admin.ID, action, "groups", content, &req);
  }
  int64_t id() const { return parseInt64Clamped(trimmed(req.form().get("id"))); }
};

void createGroup(const GroupAction& a) {
  static const RE2 slugRe("^[a-z][a-z0-9_]{0,31}$");
  const std::string slug = normalizeGroupSlug(a.req.form().get("slug"));
  const GroupFields f = readFields(a.req.form());
  if (!RE2::FullMatch(slug, slugRe)) return a.fail("标识 slug 须为小写字母开头，仅含小写字母、数字、下划线，最长 32 字符");
  if (std::string problem = fieldsProblem(f); !problem.empty()) return a.fail(problem);
  auto taken = a.db.GetOnePrepared("SELECT COUNT(*) FROM vt_groups WHERE slug = ?", {slug});
  if (!taken) return a.fail(taken.error().message);
  if (toInt64(*taken) > 0) return a.fail("该 slug 已存在");
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  auto id = a.db.InsertPrepared(
      "INSERT INTO vt_groups (slug, name, description, categories_scope_mode, status, sort_order, created_at, "
      "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      {slug, f.name, f.description, f.scopeMode, f.status, f.sortOrder, now, now});
  if (!id) return a.fail(id.error().message);
  if (*id <= 0) return a.fail("创建失败");
  (void)a.db.InsertPrepared(
      "INSERT INTO vt_group_permissions (group_id, permission_id) SELECT ?, permission_id FROM vt_group_permissions "
      "WHERE group_id = ?",
      {*id, kTemplateGroupID});
  a.log("groups.create", strf("id=%lld slug=%s", static_cast<long long>(*id), slug.c_str()));
  a.ok("已创建用户组");
}

void updateGroup(const GroupAction& a) {
  const int64_t id = a.id();
  if (id <= 0) return a.fail("无效 ID");
  const GroupFields f = readFields(a.req.form());
  if (std::string problem = fieldsProblem(f); !problem.empty()) return a.fail(problem);
  auto changed = a.db.UpdatePrepared(
      "UPDATE vt_groups SET name = ?, description = ?, categories_scope_mode = ?, status = ?, sort_order = ?, "
      "updated_at = ? WHERE id = ?",
      {f.name, f.description, f.scopeMode, f.status, f.sortOrder, static_cast<int64_t>(std::time(nullptr)), id});
  if (!changed) return a.fail(changed.error().message);
  if (*changed == 0) return a.fail("未找到该用户组");
  a.log("groups.update", strf("id=%lld", static_cast<long long>(id)));
  a.ok("已保存");
}

// The member check and the three deletions run in one transaction, so a failure leaves the
// group whole and no account can join between the check and the delete.
void deleteGroup(const GroupAction& a) {
  const int64_t id = a.id();
  if (id <= 0) return a.fail("无效 ID");
  if (id == kProtectedGroupID) return a.fail("系统保留组不可删除");
  std::string refusal;
  Status done = withTransaction(a.db, [&](Transaction& tx) -> Status {
    auto members = tx.GetOnePrepared("SELECT COUNT(*) FROM vt_users WHERE group_id = ? FOR UPDATE", {id});
    if (!members) return std::unexpected(members.error());
    if (toInt64(*members) > 0) {
      refusal = "该组仍有成员，不可删除";
      return {};
    }
    for (const char* sql : {"DELETE FROM vt_group_permissions WHERE group_id = ?",
                            "DELETE FROM vt_group_category_acl WHERE group_id = ?"}) {
      if (auto r = tx.DeletePrepared(sql, {id}); !r) return std::unexpected(r.error());
    }
    auto deleted = tx.DeletePrepared("DELETE FROM vt_groups WHERE id = ?", {id});
    if (!deleted) return std::unexpected(deleted.error());
    if (*deleted == 0) return fail("未找到该用户组");
    return {};
  });
  if (!done) return a.fail(done.error().message);
  if (!refusal.empty()) return a.fail(refusal);
  a.log("groups.delete", strf("id=%lld", static_cast<long long>(id)));
  a.ok("已删除");
}

void listGroups(http::Response& res, const http::Request& req, Database& db) {
  auto rows = db.GetAllPrepared(
      "SELECT g.*, (SELECT COUNT(*) FROM vt_users u WHERE u.group_id = g.id) AS user_count, "
      "(SELECT COUNT(*) FROM vt_group_permissions p WHERE p.group_id = g.id) AS perm_count "
      "FROM vt_groups g ORDER BY g.sort_order ASC, g.id ASC");
  if (!rows) return res.error(500, rows.error().message);
  Map data = adminScreenData(req, "groups", {{"Rows", List(rows->begin(), rows->end())}});
  renderHTML(res, "admin/groups_list.html", baseTemplateData(req, T("admin.groups.title"), "admin", std::move(data)));
}

}  // namespace

std::string normalizeGroupSlug(std::string_view slug) { return lowerAscii(utf8::trimSpace(slug)); }

void adminGroups(http::Response& res, const http::Request& req, const SessionUser& admin) {
  auto db = GetDB();
  if (!db) return res.error(500, "数据库不可用");
  if (req.method == "GET") return listGroups(res, req, *db);
  const GroupAction action{res, req, admin, *db};
  const std::string verb = trimmed(req.form().get("_action"));
  if (verb == "create") return createGroup(action);
  if (verb == "update") return updateGroup(action);
  if (verb == "delete") return deleteGroup(action);
  action.fail("未知操作");
}

}  // namespace vt

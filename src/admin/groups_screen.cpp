/*
 * Lists the user groups and carries out the create, update and delete actions posted from that
 * list. adminGroupActions packs the request and database into a GroupAction and picks a function
 * by the posted verb. Each function validates first, writes next, then logs and confirms, with
 * refusals, failures and confirmations all answered through the GroupAction helpers. Creation and
 * deletion take several statements that belong together, so they run in a transaction, and the log
 * record follows only after it has succeeded.
 */
#include "admin/groups_screen.h"

#include <re2/re2.h>

#include <ctime>

#include "admin/admin_reply.h"
#include "core/i18n/translate.h"
#include "core/view/error_reply.h"
#include "core/view/page_data.h"
#include "core/view/render.h"
#include "core/view/view_values.h"
#include "db/convert.h"
#include "db/database.h"
#include "db/transaction.h"
#include "platform/base/ascii.h"
#include "platform/base/format.h"
#include "platform/base/utf8.h"
#include "services/admin/admin_action_log.h"
#include "stores/groups/group_reads.h"
#include "stores/groups/group_writes.h"

namespace vt::admin {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

constexpr std::string_view kGroupsPath = "/admin/groups";

// Reads and trims without judging: an empty name or an overlong description passes through here
// and is caught by fieldsProblem, which callers must run before storing the result.
stores::GroupFields readFields(const http::Values& form) {
  stores::GroupFields f;
  f.name = utf8::trimmedCopy(form.get("name"));
  f.description = utf8::trimmedCopy(form.get("description"));
  const int64_t scope = parseInt64Clamped(utf8::trimmedCopy(form.get("categories_scope_mode")));
  // Only the value 2 restricts the group to chosen categories; a missing or unknown value gives
  // the full scope.
  f.scope = scope == 2 ? stores::CategoriesScope::Restricted : stores::CategoriesScope::All;
  // An empty status reads as 0 (disabled); anything but 0 or 1 as enabled.
  const int64_t status = parseInt64Clamped(utf8::trimmedCopy(form.get("status")));
  f.status = status == 0 ? stores::GroupStatus::Disabled : stores::GroupStatus::Enabled;
  f.sortOrder = parseInt64Clamped(utf8::trimmedCopy(form.get("sort_order")));
  return f;
}

// The name and description rules shared by create and update; empty when they hold.
std::string fieldsProblem(const stores::GroupFields& f) {
  // The name is limited in characters but the description in bytes. Sixty-four Chinese characters
  // are a valid name although they take 192 bytes, while a description of such three-byte
  // characters is full at 85.
  if (f.name.empty() || utf8::runeCount(f.name) > 64) return "组名为必填，且不超过 64 字符";
  if (f.description.size() > 255) return "描述过长";
  return "";
}

// Holds references only and is meant to live for one request. Every reply it makes itself leads
// back to the groups list.
struct GroupAction {
  http::Response& res;
  const http::Request& req;
  const MemberContext& ctx;
  Database& db;

  void refuse(std::string_view text) const { adminActionReply(req, res, 400, text, kGroupsPath); }
  // A refusal is the screen's own message; a failed statement goes to the one error reply, so
  // the database's text never reaches the page.
  void failed(const Error& error) const {
    if (!isRefusal(error)) return respondError(req, res, error);
    refuse(error.message);
  }
  void ok(std::string_view text) const { adminActionReply(req, res, 200, text, kGroupsPath); }
  void log(std::string_view action, const std::string& content) const {
    writeAdminLog(ctx, req, action, "groups", content);
  }
  int64_t id() const { return parseInt64Clamped(utf8::trimmedCopy(req.form().get("id"))); }
};

void createGroup(const GroupAction& a) {
  // Compiled once and shared by later calls. One leading letter plus up to 31 further characters
  // gives the limit of 32 named in the message. The slug is normalised before the test, so "
  // Team_A " is accepted as "team_a".
  static const RE2 slugRe("^[a-z][a-z0-9_]{0,31}$");
  const std::string slug = normalizeGroupSlug(a.req.form().get("slug"));
  const stores::GroupFields f = readFields(a.req.form());
  if (!RE2::FullMatch(slug, slugRe))
    return a.refuse("标识 slug 须为小写字母开头，仅含小写字母、数字、下划线，最长 32 字符");
  if (std::string problem = fieldsProblem(f); !problem.empty()) return a.refuse(problem);
  auto taken = stores::groupSlugTaken(a.db, slug);
  if (!taken) return a.failed(taken.error());
  if (*taken) return a.refuse("该 slug 已存在");
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  // A new group starts with the members' rights; both rows land together or not at all.
  int64_t id = 0;
  Status created = withTransaction(a.db, [&](Transaction& tx) -> Status {
    auto inserted = stores::insertGroup(tx, slug, f, now);
    if (!inserted) return std::unexpected(inserted.error());
    // An id that is not positive counts as a failure, which undoes the insert before permissions
    // could be copied to a group that has no usable id.
    if (*inserted <= 0) return vt::fail("创建失败");
    id = *inserted;
    // Its status becomes the result of the transaction, so a failed copy also takes back the new
    // group row.
    return stores::copyGroupPermissions(tx, id, stores::kMembersGroupID);
  });
  if (!created) return a.failed(created.error());
  a.log("groups.create", strf("id=%lld slug=%s", static_cast<long long>(id), slug.c_str()));
  a.ok("已创建用户组");
}

void updateGroup(const GroupAction& a) {
  const int64_t id = a.id();
  if (id <= 0) return a.refuse("无效 ID");
  const stores::GroupFields f = readFields(a.req.form());
  if (std::string problem = fieldsProblem(f); !problem.empty()) return a.refuse(problem);
  // The slug is not among the values passed on, so an edit leaves it as it was set at creation.
  auto changed = stores::updateGroup(a.db, id, f, static_cast<int64_t>(std::time(nullptr)));
  if (!changed) return a.failed(changed.error());
  if (*changed == 0) return a.refuse("未找到该用户组");
  a.log("groups.update", strf("id=%lld", static_cast<long long>(id)));
  a.ok("已保存");
}

// The member check and the three deletions run in one transaction, so a failure leaves the
// group whole and no account can join between the check and the delete.
void deleteGroup(const GroupAction& a) {
  const int64_t id = a.id();
  if (id <= 0) return a.refuse("无效 ID");
  // Refused before any query, so this group cannot be deleted even when it has no members.
  if (id == stores::kAdministratorsGroupID) return a.refuse("系统保留组不可删除");
  // Carries the refusal out of the transaction body. Finding members is no database failure, so
  // the body returns success having changed nothing, and the text is looked at only after the
  // transaction's own result.
  std::string refusal;
  Status done = withTransaction(a.db, [&](Transaction& tx) -> Status {
    // Starts each run of the body clean; should the body be run again, a message from an earlier
    // attempt would otherwise block a deletion that went through.
    refusal.clear();
    auto members = stores::countGroupMembersForUpdate(tx, id);
    if (!members) return std::unexpected(members.error());
    if (*members > 0) {
      refusal = "该组仍有成员，不可删除";
      return {};
    }
    auto deleted = stores::deleteGroup(tx, id);
    if (!deleted) return std::unexpected(deleted.error());
    // Returned as an error, unlike the refusal above, and so reaches GroupAction::failed, which
    // decides between showing the message and the general error reply.
    if (*deleted == 0) return failNotFound("未找到该用户组");
    return {};
  });
  if (!done) return a.failed(done.error());
  if (!refusal.empty()) return a.refuse(refusal);
  a.log("groups.delete", strf("id=%lld", static_cast<long long>(id)));
  a.ok("已删除");
}

// The scope and status enums are turned into integers for the template, and the two counts come
// from the listing, not from the group record itself.
Value groupRowValue(const stores::GroupListing& listing) {
  const stores::GroupRecord& g = listing.group;
  return Map{{"id", g.id},
             {"slug", g.slug},
             {"name", g.fields.name},
             {"description", g.fields.description},
             {"categories_scope_mode", static_cast<int64_t>(g.fields.scope)},
             {"status", static_cast<int64_t>(g.fields.status)},
             {"sort_order", g.fields.sortOrder},
             {"user_count", listing.userCount},
             {"perm_count", listing.permissionCount}};
}

// The groups, each with its member and permission counts, as the store reads them.
Map groupsScreenData(const std::vector<stores::GroupListing>& groups) {
  return Map{{"Rows", listOf(groups, groupRowValue)}};
}

void listGroups(const http::Request& req, http::Response& res, Database& db) {
  auto groups = stores::listGroupsWithCounts(db);
  if (!groups) return respondError(req, res, groups.error());
  renderHTML(req, res, "admin/groups_list.html",
             baseTemplateData(req, T("admin.groups.title"), "admin",
                              adminScreenData(req, "groups", groupsScreenData(*groups))));
}

}  // namespace

std::string normalizeGroupSlug(std::string_view slug) { return lowerAscii(utf8::trimSpace(slug)); }

void adminGroups(http::Request& req, http::Response& res, const MemberContext& ctx) { listGroups(req, res, ctx.db()); }

void adminGroupActions(http::Request& req, http::Response& res, const MemberContext& ctx) {
  const GroupAction action{res, req, ctx, ctx.db()};
  // The verb must match exactly after trimming. A missing or unknown one is refused without
  // touching the database.
  const std::string verb = utf8::trimmedCopy(req.form().get("_action"));
  if (verb == "create") return createGroup(action);
  if (verb == "update") return updateGroup(action);
  if (verb == "delete") return deleteGroup(action);
  action.refuse("未知操作");
}

}  // namespace vt::admin

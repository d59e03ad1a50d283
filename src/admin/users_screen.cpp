/*
 * Serves the back-office user list and the JSON calls that read, change and delete one account.
 * The list handler reads a page and a total for the same search, adds a place label to each
 * address and hands the result to the template. The handlers that change an account follow one
 * order: check the id, load the account, refuse administrators, check the rest, write, log,
 * answer. Refusals carry a text key that usersText turns into the message, while database errors
 * mostly go to respondError.
 */
#include "admin/users_screen.h"

#include <ctime>
#include <utility>

#include "admin/admin_list_view.h"
#include "admin/admin_reply.h"
#include "admin/screen_texts.h"
#include "core/brand/brand_texts.h"
#include "core/i18n/seeded_names.h"
#include "core/i18n/translate.h"
#include "core/session/request_locale.h"
#include "core/view/error_reply.h"
#include "core/view/page_data.h"
#include "core/view/render.h"
#include "core/web/json_reply.h"
#include "core/web/request_helpers.h"
#include "db/convert.h"
#include "db/database.h"
#include "db/transaction.h"
#include "platform/base/ascii.h"
#include "platform/base/format.h"
#include "platform/base/log.h"
#include "platform/base/unix_time.h"
#include "platform/base/utf8.h"
#include "platform/http/escape.h"
#include "services/account_rules/email_address.h"
#include "services/account_rules/user_name.h"
#include "services/admin/admin_action_log.h"
#include "services/admin/day_bounds.h"
#include "services/ipgeo/geo_labels.h"
#include "services/ipgeo/ipgeo_lookup.h"
#include "stores/groups/group_reads.h"
#include "stores/users/user_administration.h"

namespace vt::admin {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

// Counted in characters, not bytes; a longer nickname is cut to this length and not refused.
constexpr std::size_t kNicknameMaxRunes = 64;

// An address that was never recorded gives an empty label without a lookup.
std::string geoLabel(std::string_view ip, std::string_view locale) {
  if (ip.empty()) return "";
  IPGeoRecord geo = LookupIPGeo(ip);
  return FormatGeoLabelLang(locale, geo.Country, geo.Province, geo.City, geo.ISP, geo.Code);
}

// Enabled groups by sort order, as {"id", "name"}.
Result<List> enabledGroupChoices(SqlRunner& db) {
  auto groups = stores::listGroups(db);
  if (!groups) return std::unexpected(groups.error());
  List out;
  for (const stores::GroupRecord& group : *groups) {
    // Disabled groups are left out, so the edit form offers only groups that the
    // enabledGroupExists check in adminUserUpdateAPI is there to accept.
    if (group.enabled()) {
      out.emplace_back(
          Map{{"id", group.id}, {"name", seededName("group", std::to_string(group.id), group.fields.name)}});
    }
  }
  return out;
}

void logUserAction(const MemberContext& ctx, const http::Request& req, std::string_view action, std::string content) {
  writeAdminLog(ctx, req, action, "users", content);
}

// A member on the list, with where its addresses are.
struct AdminUserRowView {
  stores::AdminUserEntry user;
  std::string regIPGeo, lastIPGeo;
};

struct UsersScreenView {
  AdminList<AdminUserRowView> users;
  std::string query;
};

// Times go out twice, as raw numbers and as local text, so the template can test the one and print
// the other.
Value adminUserRowValue(const AdminUserRowView& row) {
  const stores::AdminUserEntry& user = row.user;
  return Map{{"id", user.id},
             {"username", user.username},
             {"email", user.email},
             {"nickname", user.nickname},
             {"role", std::to_underlying(user.role)},
             {"status", user.status},
             {"group_id", user.groupID},
             {"group_name", user.groupName},
             {"reg_ip", utf8::trimmedCopy(user.regIP)},
             {"last_ip", utf8::trimmedCopy(user.lastIP)},
             {"reg_time", user.regTime},
             {"last_time", user.lastTime},
             {"reg_ip_geo", row.regIPGeo},
             {"last_ip_geo", row.lastIPGeo},
             {"reg_time_str", localDateTimeText(user.regTime)},
             {"last_time_str", localDateTimeText(user.lastTime)}};
}

Map usersScreenData(const UsersScreenView& view) {
  Map data = adminListData(view.users, adminUserRowValue);
  // The search text is added on top of the shared list data under "QQ", the name this template
  // reads it by.
  data.insert_or_assign("QQ", view.query);
  return data;
}

void listUsers(const http::Request& req, http::Response& res, Database& db) {
  const std::string q = utf8::trimmedCopy(req.query().get("q"));
  const int64_t page = adminPageNumber(req);
  const stores::AdminUserSearch search = stores::adminUserSearch(q);
  auto rows = stores::listAdminUsers(db, search, page);
  if (!rows) return respondError(req, res, rows.error());
  // Takes the same search as the page of rows, so the pager counts exactly the accounts the list
  // can show.
  auto counted = stores::countAdminUsers(db, search);
  if (!counted) return respondError(req, res, counted.error());
  const int64_t total = *counted;
  const std::string locale = ResolveLocale(&req);
  const int64_t pages = adminTotalPages(total, stores::kAdminUsersPageSize);
  // Keeps the search text in the pager links, escaped; without it, the next page would fall back
  // to the full list.
  auto pageURL = [&](int64_t n) {
    std::string url = "/admin/users?page=" + std::to_string(n);
    if (!q.empty()) url += "&q=" + http::queryEscape(q);
    return url;
  };
  // An empty URL means there is no such page. On page 1 of 3 only nextURL is set, on page 2 both
  // are, and on page 3 only prevURL.
  UsersScreenView view{.users = {.pager = {.total = total,
                                           .page = page,
                                           .pageSize = stores::kAdminUsersPageSize,
                                           .totalPages = pages,
                                           .prevURL = page > 1 ? pageURL(page - 1) : std::string(),
                                           .nextURL = page < pages ? pageURL(page + 1) : std::string()}},
                       .query = q};
  for (stores::AdminUserEntry& user : *rows) {
    // The labels are made from the addresses while user still holds them; the move below empties
    // it, so the two steps cannot be swapped.
    AdminUserRowView entry{.regIPGeo = geoLabel(utf8::trimmedCopy(user.regIP), locale),
                           .lastIPGeo = geoLabel(utf8::trimmedCopy(user.lastIP), locale)};
    entry.user = std::move(user);
    view.users.rows.push_back(std::move(entry));
  }
  renderHTML(
      req, res, "admin/users.html",
      baseTemplateData(req, T("admin.users.title"), "admin", adminScreenData(req, "users", usersScreenData(view))));
}

// Enable or disable from the list; the reply follows the back-office AJAX convention.
void changeStatus(const http::Request& req, http::Response& res, const MemberContext& ctx) {
  Database& db = ctx.db();
  const bool ajax = adminIsAjax(req);
  auto refuse = [&](std::string_view key) { adminActionReply(req, res, 400, usersText(key), "/admin/users"); };
  const int64_t id = formInt64(req, "user_id");
  // Administrators cannot switch their own account off or on here. A missing or bad id gets the
  // same answer.
  if (id < 1 || id == ctx.user().ID) return refuse("self_op");
  auto user = stores::findAdminUser(db, id);
  if (!user) return respondError(req, res, user.error());
  // An unknown account and an administrator share one refusal, so the reply does not tell them
  // apart.
  if (!*user || (*user)->administrator()) return refuse("no_perm");
  const std::string action = utf8::trimmedCopy(req.form().get("_action"));
  // Checked before the write because setAdminUserStatus receives only a yes or no: without this
  // test any other word would count as "disable".
  if (action != "enable" && action != "disable") {
    if (ajax) return jsonMsg(res, 400, false, usersText("bad_action"));
    return res.error(400, "bad action");
  }
  if (Status done = stores::setAdminUserStatus(db, id, action == "enable", unixNow()); !done) {
    return respondError(req, res, done.error());
  }
  // The log entry follows the write, so a failed change leaves no record of success. The action is
  // "user.enable" or "user.disable".
  logUserAction(ctx, req, "user." + action, strf("user_id=%lld %s", static_cast<long long>(id), action.c_str()));
  adminActionReply(req, res, 200, usersText("saved"), "/admin/users");
}

void answerDone(http::Response& res, std::string_view key) { jsonPayload(res, true, {{"message", usersText(key)}}); }

}  // namespace

// Shapes one account for the detail dialog and works out what the viewer may do with it. Editing
// needs a non-administrator. Deleting also needs that the account is not the viewer's own and has
// no records, so a refsCount of 1 is enough to turn can_delete off. The flags only guide the
// dialog; the update and delete handlers make their own checks.
Map adminUserFormatDetail(const stores::AdminUserEntry& user, int64_t refsCount, int64_t viewerID,
                          std::string_view locale) {
  const std::string regIP = utf8::trimmedCopy(user.regIP);
  const std::string lastIP = utf8::trimmedCopy(user.lastIP);
  const bool administrator = user.administrator();
  return Map{
      {"id", user.id},
      {"username", utf8::trimmedCopy(user.username)},
      {"email", utf8::trimmedCopy(user.email)},
      {"nickname", utf8::trimmedCopy(user.nickname)},
      {"role", std::to_underlying(user.role)},
      {"status", user.status},
      {"group_id", user.groupID},
      {"group_name", seededName("group", std::to_string(user.groupID), utf8::trimmedCopy(user.groupName))},
      {"reg_ip", regIP},
      {"reg_ip_geo", geoLabel(regIP, locale)},
      {"last_ip", lastIP},
      {"last_ip_geo", geoLabel(lastIP, locale)},
      {"reg_time_str", localDateTimeText(user.regTime)},
      {"last_time_str", localDateTimeText(user.lastTime)},
      {"refs_count", refsCount},
      {"can_edit", !administrator},
      {"can_delete", !administrator && user.id != viewerID && refsCount == 0},
      {"is_admin_role", administrator},
  };
}

void adminUsers(http::Request& req, http::Response& res, const MemberContext& ctx) { listUsers(req, res, ctx.db()); }

void adminUserStatus(http::Request& req, http::Response& res, const MemberContext& ctx) { changeStatus(req, res, ctx); }

void adminUserDetailAPI(http::Request& req, http::Response& res, const MemberContext& ctx) {
  Database& db = ctx.db();
  const int64_t id = parseInt64Clamped(utf8::trimmedCopy(req.query().get("id")));
  if (id < 1) return jsonMsg(res, 400, false, usersText("bad_param"));
  auto user = stores::findAdminUser(db, id);
  if (!user) return respondError(req, res, user.error());
  if (!*user) return jsonMsg(res, 404, false, usersText("not_found"));
  // A failed count ends the request, since can_delete would otherwise rest on an unknown number.
  auto refs = stores::adminUserBusinessRefsCount(db, id);
  if (!refs) return respondError(req, res, refs.error());
  auto groups = enabledGroupChoices(db);
  if (!groups) return respondError(req, res, groups.error());
  jsonPayload(res, true,
              {{"user", adminUserFormatDetail(**user, *refs, ctx.user().ID, GetDefaultLocale())},
               {"groups", std::move(*groups)}});
}

// Checks run from the account to the single fields and stop at the first problem, so one reply
// names one fault and nothing is written until all of them pass.
void adminUserUpdateAPI(http::Request& req, http::Response& res, const MemberContext& ctx) {
  Database& db = ctx.db();
  auto refuse = [&](int status, std::string_view key) { jsonMsg(res, status, false, usersText(key)); };
  const http::Values& form = req.form();
  stores::AdminUserEdit edit;
  edit.id = formInt64(req, "user_id");
  if (edit.id < 1) return refuse(400, "bad_param");
  auto user = stores::findAdminUser(db, edit.id);
  if (!user) return respondError(req, res, user.error());
  if (!*user) return refuse(404, "not_found");
  if ((*user)->administrator()) return refuse(400, "no_edit_admin");

  edit.username = utf8::trimmedCopy(form.get("username"));
  edit.email = lowerAscii(utf8::trimmedCopy(form.get("email")));
  edit.nickname = utf8::trimmedCopy(form.get("nickname"));
  edit.groupID = formInt64(req, "group_id");
  edit.status = formInt64(req, "status");

  if (!usernameOK(edit.username)) return refuse(400, "bad_username");
  // The address is optional: an empty one skips the format check, a filled one has to pass it.
  if (!edit.email.empty() && !registerEmailOK(edit.email)) return refuse(400, "bad_email");
  // The fallback comes before the cut below, so a username standing in for the nickname is held to
  // the same length.
  if (edit.nickname.empty()) edit.nickname = edit.username;
  edit.nickname = std::string(utf8::truncateRunes(edit.nickname, kNicknameMaxRunes));
  if (edit.groupID < 1) return refuse(400, "need_group");
  // The form may have been opened before a group was disabled or removed, so the group is looked
  // up again at the time of saving.
  auto groupOK = stores::enabledGroupExists(db, edit.groupID);
  if (!groupOK) return respondError(req, res, groupOK.error());
  if (!*groupOK) return refuse(400, "bad_group");
  if (edit.status != 0 && edit.status != 1) return refuse(400, "bad_status");
  auto clash = stores::adminUserIdentityClash(db, edit);
  if (!clash) return respondError(req, res, clash.error());
  // A clash comes back as the text key of its message, and an empty string means the name and
  // address are free.
  if (!clash->empty()) return refuse(400, *clash);

  if (Status done = stores::updateAdminUser(db, edit, unixNow()); !done) return respondError(req, res, done.error());
  logUserAction(ctx, req, "user.update", strf("user_id=%lld", static_cast<long long>(edit.id)));
  answerDone(res, "saved");
}

// Deletes an account only if it is not the viewer's own, not an administrator's and has no records
// that refer to it. Each condition has its own refusal, and the row count of the delete itself is
// checked at the end.
void adminUserDeleteAPI(http::Request& req, http::Response& res, const MemberContext& ctx) {
  Database& db = ctx.db();
  auto refuse = [&](int status, std::string_view key) { jsonMsg(res, status, false, usersText(key)); };
  const int64_t id = formInt64(req, "user_id");
  if (id < 1 || id == ctx.user().ID) return refuse(400, "self_delete");
  auto user = stores::findAdminUser(db, id);
  if (!user) return respondError(req, res, user.error());
  if (!*user) return refuse(404, "not_found");
  if ((*user)->administrator()) return refuse(400, "no_delete_admin");
  auto refs = stores::adminUserBusinessRefsCount(db, id);
  // An unreachable database gets the general error reply; other count failures are logged and
  // refused below. In neither case does the delete go on, because an unknown count must not pass
  // as zero.
  if (!refs && isDatabaseUnavailable(refs.error())) return respondError(req, res, refs.error());
  if (!refs) {
    logf("[admin users] counting the records of user %lld: %s", static_cast<long long>(id),
         refs.error().message.c_str());
    // structure-allow(server-error): the list's script shows this refusal's own text in its dialog
    return refuse(500, "rel_check_fail");
  }
  if (*refs > 0) return refuse(400, "has_data");
  // Kept outside the lambda because the transaction hands back only a Status; the number of
  // removed rows is needed after it ends.
  int64_t deleted = 0;
  Status done = withTransaction(db, [&](Transaction& tx) -> Status {
    auto rows = stores::deleteAdminUser(tx, id);
    if (!rows) return std::unexpected(rows.error());
    deleted = *rows;
    return {};
  });
  if (!done) return respondError(req, res, done.error());
  // The account was found above, yet the delete matched no row, for example because another
  // request removed it in between. This is reported as a failure and not logged as a deletion.
  if (deleted == 0) return refuse(400, "delete_fail");
  logUserAction(ctx, req, "user.delete", strf("user_id=%lld", static_cast<long long>(id)));
  answerDone(res, "deleted");
}

}  // namespace vt::admin

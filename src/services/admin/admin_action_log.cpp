/*
 * Builds one record of an administrator's action from the session, the request and the database,
 * and hands it to the daily log file. Both public writers go through appendAdminLog, which logs a
 * failure itself; one drops the returned status and the other passes it on. The access record
 * takes its action from the HTTP method and its content from path and query.
 */
#include "services/admin/admin_action_log.h"

#include "core/web/client_address.h"
#include "core/web/request_helpers.h"
#include "db/convert.h"
#include "platform/base/ascii.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "services/admin/admin_log_file.h"
#include "stores/users/user_reads.h"

namespace vt::services {

using namespace db;
using namespace vt::core;

namespace {

constexpr std::size_t kQueryMaxBytes = 400;
constexpr std::size_t kContentMaxBytes = 800;
constexpr std::string_view kEllipsis = "…";

// An ID of 0 or less, a missing user and a failed read all give an empty name, so the lookup never
// stops the record from being written.
std::string adminName(SqlRunner& db, int64_t adminID) {
  if (adminID <= 0) return "";
  auto admin = stores::readUserByID(db, adminID);
  if (!admin) logf("[admin log] name lookup failed: %s", admin.error().message.c_str());
  if (!admin || !*admin) return "";
  return utf8::trimmedCopy((*admin)->username);
}

std::string cutMarked(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  // The marker comes on top of the limit: a 500-byte ASCII query cut at 400 becomes 403 bytes in
  // UTF-8.
  return cutUTF8Bytes(text, maxBytes) + std::string(kEllipsis);
}

Status appendAdminLog(const MemberContext& ctx, const http::Request& req, std::string_view action,
                      std::string_view module, std::string_view content) {
  const int64_t adminID = ctx.user().ID;
  std::string userAgent = cutUTF8Bytes(req.header("User-Agent"), kAdminLogUserAgentMaxBytes);
  std::string ip = getClientIP(req);
  std::string name = adminName(ctx.db(), adminID);
  Status st = AppendAdminFileLog(adminID, name, action, module, content, ip, userAgent);
  if (!st) logf("[admin_log] append file failed: %s", st.error().message.c_str());
  return st;
}

}  // namespace

void writeAdminLog(const MemberContext& ctx, const http::Request& req, std::string_view action, std::string_view module,
                   std::string_view content) {
  [[maybe_unused]] Status logged = appendAdminLog(ctx, req, action, module, content);  // logs its failure
}

std::string adminAccessLogContent(std::string_view path, std::string_view rawQuery) {
  std::string content(path);
  if (!rawQuery.empty()) content += "?" + cutMarked(rawQuery, kQueryMaxBytes);
  // The whole is cut again: a 500-byte path, "?" and a 403-byte cut query make 904 bytes, over the
  // 800 allowed.
  return cutMarked(content, kContentMaxBytes);
}

Status writeAdminAccessLog(const MemberContext& ctx, const http::Request& req) {
  // structure-allow(method-test): the record names the method that changed data; it decides nothing
  std::string method = lowerAscii(utf8::trimSpace(req.method));
  if (method.empty()) method = "post";
  return appendAdminLog(ctx, req, "submit." + method, "admin", adminAccessLogContent(req.path, req.rawQuery));
}

}  // namespace vt::services

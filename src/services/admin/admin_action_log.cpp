#include "services/admin/admin_action_log.h"

#include "core/session/request_context.h"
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

std::string adminName(SqlRunner* db, int64_t adminID) {
  if (!db || adminID <= 0) return "";
  auto admin = stores::readUserByID(*db, adminID);
  if (!admin) logf("[admin log] name lookup failed: %s", admin.error().message.c_str());
  if (!admin || !*admin) return "";
  return utf8::trimmedCopy((*admin)->username);
}

std::string cutMarked(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  return cutUTF8Bytes(text, maxBytes) + std::string(kEllipsis);
}

}  // namespace

Status appendAdminLog(SqlRunner* db, int64_t adminID, std::string_view action, std::string_view module,
                      std::string_view content, const http::Request* req) {
  std::string userAgent = req ? cutUTF8Bytes(req->header("User-Agent"), kAdminLogUserAgentMaxBytes) : "";
  std::string ip = req ? getClientIP(*req) : "";
  std::string name = adminName(db, adminID);
  Status st = AppendAdminFileLog(adminID, name, action, module, content, ip, userAgent);
  if (!st) logf("[admin_log] append file failed: %s", st.error().message.c_str());
  return st;
}

void writeAdminLog(SqlRunner* db, int64_t adminID, std::string_view action, std::string_view module,
                   std::string_view content, const http::Request* req) {
  [[maybe_unused]] Status logged = appendAdminLog(db, adminID, action, module, content, req);  // logs its failure
}

std::string adminAccessLogContent(std::string_view path, std::string_view rawQuery) {
  std::string content(path);
  if (!rawQuery.empty()) content += "?" + cutMarked(rawQuery, kQueryMaxBytes);
  return cutMarked(content, kContentMaxBytes);
}

Status writeAdminAccessLog(SqlRunner* db, const SessionUser* user, const http::Request* req) {
  if (!user || !req) return {};
  std::string method = lowerAscii(utf8::trimSpace(req->method));
  if (method.empty()) method = "post";
  return appendAdminLog(db, user->ID, "submit." + method, "admin", adminAccessLogContent(req->path, req->rawQuery),
                        req);
}

}  // namespace vt::services

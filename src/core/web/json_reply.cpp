/*
 * Builds the JSON replies and writes them with their status in one step. The helpers put their
 * members into a Map and go through a writeJSON overload to writeBody, which adds the line feed
 * and the content type. The overloads for the typed records pass a member list instead, so the
 * order written here is the order sent.
 */
#include "core/web/json_reply.h"

#include "platform/base/json_encode.h"
#include "platform/base/utf8.h"

namespace vt::core {

namespace {

void writeBody(http::Response& res, int status, std::string body) {
  body += '\n';
  res.write(status, kJSONContentType, std::move(body));
}

void writeRefusal(http::Response& res, int status, std::string_view message, std::string_view fallback) {
  // Only the blank test trims: a message with any text in it is sent as it was given.
  std::string_view text = utf8::trimSpace(message).empty() ? fallback : message;
  writeJSON(res, status, Map{{"data", Map{{"error", text}}}, {"success", false}});
}

}  // namespace

void writeJSON(http::Response& res, int status, const Value& value) { writeBody(res, status, encodeJSON(value)); }

void writeJSON(http::Response& res, int status, const ErrorResponse& reply) {
  writeBody(
      res, status,
      encodeJSONObject({{"success", reply.success}, {"error_code", reply.errorCode}, {"message", reply.message}}));
}

void writeJSON(http::Response& res, int status, const SuccessResponse& reply) {
  JSONMembers members{{"success", reply.success}};
  // With null data and an empty message the reply is just {"success": true}.
  if (!reply.data.isNull()) members.emplace_back("data", reply.data);
  if (!reply.message.empty()) members.emplace_back("message", reply.message);
  writeBody(res, status, encodeJSONObject(members));
}

void writeErrData(http::Response& res, int64_t errorCode, int status, std::string_view message, const Value& data) {
  // error_code is independent of the HTTP status, and data is written even when it is null, unlike
  // in a SuccessResponse.
  writeJSON(res, status, Map{{"data", data}, {"error_code", errorCode}, {"message", message}, {"success", false}});
}

void jsonMsg(http::Response& res, int status, bool success, std::string_view message) {
  writeJSON(res, status, Map{{"message", message}, {"success", success}});
}

void jsonMsgRedirect(http::Response& res, bool success, std::string_view message, std::string_view redirect) {
  Map body{{"message", message}, {"success", success}};
  if (!utf8::trimSpace(redirect).empty()) body.emplace("redirect", redirect);
  // The status is 200 even when success is false, as in jsonPayload, so callers have to read the
  // success member.
  writeJSON(res, 200, body);
}

void writeLoginJSON(http::Response& res, bool success, std::string_view message, std::string_view redirect) {
  jsonMsgRedirect(res, success, message, redirect);
}

void jsonPayload(http::Response& res, bool success, Map data) {
  writeJSON(res, 200, Map{{"data", std::move(data)}, {"success", success}});
}

void jsonPayloadUnauthorized(http::Response& res, std::string_view message) {
  writeRefusal(res, 401, message, "未登录或会话已失效，请刷新页面后重新登录");
}

void jsonPayloadForbidden(http::Response& res, std::string_view message) {
  writeRefusal(res, 403, message, "无权访问后台");
}

}  // namespace vt::core

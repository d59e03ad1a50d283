#pragma once
// The reply shapes every JSON endpoint answers with. Each function writes the whole reply,
// status included; the caller writes nothing afterwards.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/value.h"
#include "platform/http/response.h"

namespace vt::core {

inline constexpr std::string_view kJSONContentType = "application/json; charset=utf-8";

// Typed records for endpoints that build their own reply; members go out in declaration order.
struct ErrorResponse {
  bool success = false;
  int64_t errorCode = 0;
  std::string message;
};
struct SuccessResponse {
  bool success = true;
  Value data;           // left out when null
  std::string message;  // left out when empty
};

// One JSON value and a line feed.
void writeJSON(http::Response& res, int status, const Value& value);
void writeJSON(http::Response& res, int status, const ErrorResponse& reply);
void writeJSON(http::Response& res, int status, const SuccessResponse& reply);

// {"data", "error_code", "message", "success": false}
void writeErrData(http::Response& res, int64_t errorCode, int status, std::string_view message,
                  const Value& data = Value());
// {"message", "success"}
void jsonMsg(http::Response& res, int status, bool success, std::string_view message);
// 200 {"message", "redirect" (only when not blank), "success"}
void jsonMsgRedirect(http::Response& res, bool success, std::string_view message, std::string_view redirect);
// The local login form's reply: the same shape as jsonMsgRedirect.
void writeLoginJSON(http::Response& res, bool success, std::string_view message, std::string_view redirect);
// 200 {"data": the mapping, "success"}
void jsonPayload(http::Response& res, bool success, Map data = {});
// 401 / 403 {"data": {"error": message or the fixed refusal text}, "success": false}
void jsonPayloadUnauthorized(http::Response& res, std::string_view message);
void jsonPayloadForbidden(http::Response& res, std::string_view message);

}  // namespace vt::core

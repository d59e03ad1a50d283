#pragma once
// Small pieces shared by the item form page and its save: posted id lists, the tag prefill,
// the validation messages and the database-error detail shown in debug mode.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/web/posted_ids.h"
#include "db/sql_runner.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::accounts {

inline constexpr std::string_view kSubmitDbgCookie = "vt_submit_dbg";
inline constexpr std::size_t kSubmitDbgMaxBytes = 1024;

// Categories, databases or screenshots one item form may name: each costs a row and a check.
inline constexpr std::size_t kMaxFormListIDs = 32;

// Every value of the key, trimmed and read as an integer: the ids above 0, each once, in order,
// at most kMaxFormListIDs (overLimit tells a longer list).
core::PostedIDs parseFormInt64s(const http::Values& form, std::string_view key);
// The same of one comma-separated text.
core::PostedIDs parseCommaInt64s(std::string_view text);

// The item's tags as the form's tag field shows them; empty for ids below 1.
std::string submitTagsCommaPrefill(db::SqlRunner& db, int64_t itemID);

// The translated message of a validation code; empty for an empty code.
std::string submitErrMessage(std::string_view code);

// "step: error", cut to 1024 bytes followed by "...".
std::string submitDbgDetailMsg(std::string_view step, std::string_view error);
// Debug mode only (empty otherwise): the query value, else the cookie's decoded text; at most
// 1024 bytes.
std::string consumeSubmitDbgDetail(const http::Request& req, bool debug, std::string_view queryValue);
void clearSubmitDbgDetailCookieAfterRead(http::Response& res);

}  // namespace vt::accounts

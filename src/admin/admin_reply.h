#pragma once
// The back-office answer to an action: a message reply for AJAX requests, otherwise a redirect
// to the screen carrying the message as the one-shot "flash" query value.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/base/value.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::admin {

// AJAX: jsonMsg with the status (success when below 400). Otherwise 302 to the target with
// flash=<message> appended ("?" or "&"); no flash for an empty message.
void adminActionReply(const http::Request& req, http::Response& res, int status, std::string_view message,
                      std::string_view target);

// The target with the flash value appended.
std::string withFlash(std::string_view target, std::string_view message);

// Common page data of a back-office screen: the menu entry and the flash message of the query,
// unless the screen's own data already says what to flash.
Map adminScreenData(const http::Request& req, std::string_view active, Map data = {});

// Rows one bulk action takes: the distinct ids first ticked (a list page shows 30).
inline constexpr std::size_t kBulkActionMaxIDs = 100;

// An action applied to ticked rows, one row at a time.
struct AdminBulkTally {
  int64_t done = 0, skipped = 0;
  std::string lastError;

  // A refusal's text is kept for the summary; a failed statement is logged and summed up as
  // the generic failure text (or as a database busy or out, to try again), so the database's own
  // message never reaches the page.
  void record(const Status& outcome);
  // "<area>.bulk_ok" with the done count, then "<area>.bulk_skip" with the skipped count and the
  // last error between full-width brackets, when anything was skipped.
  std::string summary(std::string_view area) const;
};

// The list page asked for by the "page" query value; 1 when below 1 or not a number.
int64_t adminPageNumber(const http::Request& req);

// The text cut to at most maxBytes, never inside a character.
std::string cutBytesAtCharBoundary(std::string_view text, std::size_t maxBytes);

}  // namespace vt::admin

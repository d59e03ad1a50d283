#pragma once
// Reports of published items by signed-in users, kept for the administrators.
#include <cstddef>

#include "platform/http/handler.h"

namespace vt::catalogue {

inline constexpr size_t kReportBodyMaxBytes = 6144;
inline constexpr size_t kReportReasonMaxBytes = 255;
inline constexpr size_t kReportDetailMaxBytes = 1000;

void HandleAPISoftItemReport(http::Request& req, http::Response& res);  // POST /api/soft/{ref}/report
void HandleAPIItemReport(http::Request& req, http::Response& res);      // POST /api/item/{id}/report

}  // namespace vt::catalogue

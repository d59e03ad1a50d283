#pragma once
// The dashboard's version check against the official hub: a once-a-day cache of the last good
// reply, the administrator's dismissal of the update prompt, and the notices relay.
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::services {

void adminVersionCheck(http::Response& res, const http::Request& req);
void adminVersionDismiss(http::Response& res, const http::Request& req);
void adminNoticesProxy(http::Response& res, const http::Request& req);

// The reply body with the dismissal applied to its "data" object (any other body unchanged).
std::string versionCheckJSON(std::string_view body);

void MarkInstallPingSuccess();
bool InstallPingDoneToday();
void CacheVersionCheckBody(std::string_view body);
std::optional<std::string> LoadCachedVersionCheckBody();
// type "version": dismiss that version for good; anything else: snooze every prompt a day.
void persistVersionDismiss(std::string_view type, std::string_view version);

// Forgets the kept notices and the hub requests' failures, once the requests under way have
// ended (tests).
void ForgetHubRepliesForTesting();

}  // namespace vt::services

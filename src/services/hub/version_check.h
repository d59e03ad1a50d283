#pragma once
// The dashboard's version check against the official hub: a once-a-day cache of the last good
// reply, the administrator's dismissal of the update prompt, and the notices relay.
#include <optional>
#include <string>
#include <string_view>

#include "core/config/config.h"
#include "services/outside_calls/background_calls.h"

namespace vt::services {

// The day's kept reply with the dismissal applied, unless `fresh` asks the hub again, no good
// reply came today, or the hub is being asked (every check then waits for that answer).
std::optional<std::string> keptVersionCheckJSON(bool fresh);
// Asks the hub on `calls` (at once when `fresh`, else not within a minute of a failure
// nor when today's reply is kept); true while a request is under way.
bool startVersionCheck(BackgroundCalls& calls, const core::Config& config, bool fresh);

// The notices the hub gave last (kept ten minutes, then asked again in the background), whether
// the hub is being asked, and why it could not be when nothing is kept.
struct HubNotices {
  std::optional<std::string> kept;
  bool pending = false;
  std::string failure;
};
HubNotices hubNotices(BackgroundCalls& calls, const core::Config& config);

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

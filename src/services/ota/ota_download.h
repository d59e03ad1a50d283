#pragma once
// One background download of the hub's update package into the project root at a time: a
// partial file that survives failures, cancellations and restarts, resumed with ranges, five
// attempts, and the SHA-256 checked before the package takes its final name. Nothing is
// installed: the administrator does that by hand.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/config/config.h"
#include "platform/base/value.h"
#include "platform/net/call_context.h"
#include "services/hub/download_job.h"
#include "services/outside_calls/outside_calls.h"

namespace vt::services {

using OTADownloadStatus = DownloadStatus;
Value toValue(const OTADownloadStatus& status);

struct OTAStartRefusal {
  std::string message;
  // A complete package of this version is present: the start may be asked again with overwrite.
  bool packageExists = false;
  std::string existingFile;
  std::string existingVersion;
};

// The hub is asked within hubCall, the package downloaded on places of `places` (the site's,
// which the download keeps); the hub, the package-URL rule and the debug log follow the
// configuration (may be null), which the download keeps until it ends.
std::optional<OTAStartRefusal> StartOTADownload(const net::CallContext& hubCall, OutsideCallPlaces& places,
                                                std::shared_ptr<const core::Config> config, bool verbose,
                                                bool overwrite);
void CancelOTADownload();
void DismissOTADownloadStatus();
OTADownloadStatus otaStatusSnapshot();

// Seconds between attempts are n x this (tests shorten it).
void SetOTARetryPauseUnitForTesting(std::chrono::milliseconds unit);
void SetOTAMaxPackageBytesForTesting(std::uint64_t bytes);
// Waits until no job is busy (tests).
void waitForOTAJob();
// Forgets the job state so the mirror is read back again, as after a restart (tests).
void ResetOTAStateForTesting();

}  // namespace vt::services

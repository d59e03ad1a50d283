#pragma once
// The IP-database updater: one background job at a time downloads the hub's package, checks
// its size and SHA-256, installs the xdb file inside it atomically and reloads the lookup.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/config/config.h"
#include "platform/base/value.h"
#include "platform/net/call_context.h"
#include "services/hub/download_job.h"
#include "services/ipgeo/ipgeo_hub.h"
#include "services/outside_calls/outside_calls.h"

namespace vt::services {

inline constexpr std::uint64_t kIpgeoMaxBytes = 83886080;  // package and xdb file, each

using IpgeoDownloadStatus = DownloadStatus;

struct IpgeoMetaEntry {
  std::int64_t publishedAt = 0;
  std::string sha256;
  std::string filename;
  std::int64_t installedAt = 0;
};
struct IpgeoMeta {
  std::optional<IpgeoMetaEntry> v4, v6;
};

// The status as the screen reads it (JSON members in their fixed order).
std::string ipgeoStatusJSON(const IpgeoDownloadStatus& status);
Value ipgeoStatusValue(const IpgeoDownloadStatus& status);
IpgeoDownloadStatus ipgeoStatusSnapshot();

// None when the job was started, else the failure text. The hub is asked within hubCall, the
// package downloaded on places of `places` (the site's, which the job keeps); the hub, the
// package-URL rule and the install paths follow the configuration (may be null), which the job
// keeps until it ends.
std::optional<std::string> StartIpgeoDownload(const net::CallContext& hubCall, OutsideCallPlaces& places,
                                              std::shared_ptr<const core::Config> config, std::string_view kind);
void DismissIpgeoDownloadStatus();

// The install target of a kind: the configured path (the default without a configuration)
// resolved against the working directory.
std::string ipgeoInstallPath(const core::Config* config, std::string_view kind);

std::optional<std::string> runIpgeoDownloadAndInstall(OutsideCallPlaces& places, const core::Config* config,
                                                      const HubIpgeoPackage& pkg);
std::optional<std::string> extractIpgeoZipSingleXdb(const std::string& zipPath, const std::string& targetPath,
                                                    const std::string& expectedName);

IpgeoMeta loadIpgeoMeta();
void saveIpgeoMetaKind(std::string_view kind, std::int64_t publishedAt, std::string_view sha256,
                       std::string_view filename, std::int64_t installedAt);
Value ipgeoMetaValue(const IpgeoMeta& meta);

// Waits until no job runs (tests and orderly shutdown).
void waitForIpgeoJob();

}  // namespace vt::services

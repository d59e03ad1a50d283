#pragma once
// Streams a package (update or IP database) from the network into a file. Every redirect hop
// must pass the package-URL rule, and each connection is refused unless the address actually
// connected is public (or the host is on the official list), so a name that resolves differently
// at connect time gains nothing.
#include <expected>

#include "core/config/config.h"
#include "platform/net/file_download.h"

namespace vt::services {

// urlAllowed and addressAllowed are the package rule's own, under the configuration (may be
// null); whatever the request holds there is replaced.
using PackageDownload = net::FileDownload;
using PackageDownloadResult = net::FileDownloadResult;
using PackageDownloadError = net::FileDownloadError;

[[nodiscard]] std::expected<PackageDownloadResult, PackageDownloadError> downloadPackage(
    const core::Config* config, const PackageDownload& request);

}  // namespace vt::services

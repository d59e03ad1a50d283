#pragma once
// Streams a package (update or IP database) from the network into a file. Every redirect hop
// must pass the package-URL rule, and each connection is refused unless the address actually
// connected is public (or the host is on the official list), so a name that resolves differently
// at connect time gains nothing.
#include <expected>

#include "platform/net/file_download.h"

namespace vt {

// urlAllowed and addressAllowed are the package rule's own; whatever the request holds there
// is replaced.
using PackageDownload = FileDownload;
using PackageDownloadResult = FileDownloadResult;
using PackageDownloadError = FileDownloadError;

std::expected<PackageDownloadResult, PackageDownloadError> downloadPackage(const PackageDownload& request);

}  // namespace vt

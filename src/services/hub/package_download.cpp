/*
 * Puts the package rule's two checks on a copy of the request and hands it to the general
 * downloader. One check judges the URL, the other the address connected to.
 */
#include "services/hub/package_download.h"

#include <algorithm>

#include "services/hub/package_url_rule.h"

namespace vt::services {

using namespace vt::core;
using namespace vt::net;

std::expected<PackageDownloadResult, PackageDownloadError> downloadPackage(const Config* config,
                                                                           const PackageDownload& request) {
  FileDownload checked = request;
  checked.urlAllowed = [config](const std::string& url) { return isAllowedOTAPackageURL(config, url); };
  checked.addressAllowed = [config](const std::string& url, const sockaddr& address) {
    // A public address passes at once; the official list is built only for a private or special
    // one.
    if (!sockaddrIsPrivateOrSpecial(&address)) return true;
    auto allowed = officialOTAAllowedHosts(config);
    return std::find(allowed.begin(), allowed.end(), urlHostLower(url)) != allowed.end();
  };
  return downloadFile(checked);
}

}  // namespace vt::services

#pragma once
// Which URLs a package (update or IP database) may be fetched from: http or https, and a host
// on the official list or one that resolves only to public addresses.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/config.h"

struct sockaddr;

namespace vt::services {

// The hosts (lower case) allowed whatever they resolve to: the hub base, the brand URL, the two
// editions' official hubs and app.ota_extra_allowed_hosts of the configuration (may be null).
std::vector<std::string> officialOTAAllowedHosts(const core::Config* config);
bool isAllowedOTAPackageURL(const core::Config* config, std::string_view url);
bool otaHostIsPrivateOrLoopback(std::string_view host);
// Address bytes in network order (4 or 16): loopback, private, link-local, link-local
// multicast, unspecified; no address at all counts as private too.
bool ipIsPrivateOrSpecial(const std::vector<unsigned char>& address);
bool sockaddrIsPrivateOrSpecial(const sockaddr* address);

// Backslashes read as slashes, the text after the last slash, trimmed.
std::string filepathBaseSafe(std::string_view name);
// filepathBaseSafe of the URL's path; empty for "." or a URL that does not parse.
std::string defaultOTAFilenameFromURL(std::string_view url);

// The URL's host without port or brackets, lower case; empty when it does not parse.
std::string urlHostLower(std::string_view url);

// Name resolution used by the rule; tests replace it to reach names they make up.
using HostResolver = std::function<std::vector<std::vector<unsigned char>>(const std::string& host)>;
void SetHostResolverForTesting(HostResolver resolver);

}  // namespace vt::services

#pragma once
// The wizard's last step: the first administrator, the site settings in config.json, the install
// lock and the self-restart into normal mode.
#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::setup {

// POST /api/install
void HandleInstall(const http::Request& req, http::Response& res);

// Writes admin.username, the site URL (when it normalises) and, when the stored one is blank or a
// placeholder, a newly generated item-URL secret into config.json, then reloads it.
Status saveAdminConfigToFile(std::string_view username, std::string_view siteURL);

// Whether the stored item-URL secret is blank or one of the placeholders shipped in examples.
bool siteSecretNeedsGenerate(std::string_view secret);

// scheme://host[:port][/path]/ for an http(s) URL with a host; query, fragment and user
// information dropped; otherwise empty.
std::string NormalizeInstallSiteURL(std::string_view text);

// The given URL, else the request's Origin, Referer (origin only) or own host, normalised.
// Forwarded host and scheme headers count only on a request that came through a trusted proxy.
std::string ResolveInstallSiteURL(const http::Request& req, std::string_view given);

}  // namespace vt::setup

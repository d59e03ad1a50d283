#pragma once
#include <string>

#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::setup {

// Install mode's handler for "/", which also receives every request no other install-mode route
// takes: 404 off the root, "/install" while not installed, else the restart-required page.
void HandleInstallModeRoot(const http::Request& req, http::Response& res);

// The 503 page telling the operator that the freshly installed site needs a restart.
void ServeInstallRestartRequired(const http::Request& req, http::Response& res);

// Language folder for that page: the wizard's language cookie, the "lang" cookie, the browser's
// preferred language, then the build's default locale.
std::string resolveRestartPromptLang(const http::Request& req);

}  // namespace vt::setup

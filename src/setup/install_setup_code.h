#pragma once
// Before installation anyone who reaches the port could write the database settings, probe other
// hosts through the database check and become administrator. From the machine itself the wizard
// works as it always did; from any other address its endpoints that read or change settings want
// the one-time setup code that install-mode start-up prints and stores in cache/setup_code.
#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/http/handler.h"

namespace vt::setup {

inline constexpr std::string_view kSetupCodePath = "./cache/setup_code";
inline constexpr std::string_view kSetupCodeHeader = "X-Setup-Code";

// Makes a new code, keeps it for this process and writes it to kSetupCodePath (mode 0600).
Result<std::string> CreateInstallSetupCode();
// Forgets the code and removes its file, once the site is installed.
void ClearInstallSetupCode();

// From a loopback address, with no proxy's forwarding header (a proxy on the same machine
// forwards other people's requests).
bool installRequestIsLocal(const http::Request& req);
bool installRequestNeedsSetupCode(const http::Request& req);

// The handler behind the code check: a request that needs the code and lacks the right one gets
// 403 JSON with "setup_code_required" true.
http::Handler requireInstallSetupCode(http::Handler next);

}  // namespace vt::setup

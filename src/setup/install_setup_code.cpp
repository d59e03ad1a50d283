/*
 * Guards the wizard's endpoints with a one-time code for requests that do not come from the
 * machine itself. CreateInstallSetupCode draws the code, stores it in a file and then in
 * currentCode; requireInstallSetupCode wraps a handler and compares the request's header with that
 * value. currentCode is shared between request threads and is read and written under codeMu.
 */
#include "setup/install_setup_code.h"

#include <openssl/rand.h>

#include <array>
#include <filesystem>
#include <mutex>
#include <utility>

#include "platform/base/hmac_sha256.h"
#include "platform/base/log.h"
#include "platform/base/whole_file.h"
#include "setup/install_wizard.h"

namespace vt::setup {

namespace {

// Letters and digits that cannot be mistaken for one another when read off a terminal.
constexpr std::string_view kAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
// Three groups of four characters give the form XXXX-XXXX-XXXX, 14 characters with the dashes.
constexpr std::size_t kGroups = 3;
constexpr std::size_t kGroupChars = 4;

std::mutex codeMu;
std::string currentCode;  // empty: no code, so no request from elsewhere passes

std::string_view hostOf(std::string_view remoteAddr) {
  if (remoteAddr.starts_with('[')) return remoteAddr.substr(1, remoteAddr.find(']') - 1);
  return remoteAddr.substr(0, remoteAddr.rfind(':'));
}

bool codeMatches(std::string_view given) {
  std::lock_guard lock(codeMu);
  // The emptiness test matters: without it an empty header value would equal a cleared code.
  return !currentCode.empty() && equalInConstantTime(given, currentCode);
}

}  // namespace

Result<std::string> CreateInstallSetupCode() {
  std::array<unsigned char, kGroups * kGroupChars> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return fail("random source failed");
  std::string code;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0 && i % kGroupChars == 0) code += '-';
    // Byte 37, for example, gives index 5, the letter F.
    code += kAlphabet[bytes[i] % kAlphabet.size()];  // 256 is a multiple of 32: no bias
  }
  std::error_code ec;
  // The error is not examined here, since a missing directory makes the file write below fail and
  // report it.
  std::filesystem::create_directories(std::filesystem::path(kSetupCodePath).parent_path(), ec);
  if (auto st = replaceFileAtomically(std::string(kSetupCodePath), code + "\n", 0600); !st) {
    return std::unexpected(st.error());
  }
  // Reached after the file is written, so a code that could not be stored does not become valid.
  std::lock_guard lock(codeMu);
  currentCode = code;
  return code;
}

void ClearInstallSetupCode() {
  {
    // The lock covers the string alone and is released before the file system is touched.
    std::lock_guard lock(codeMu);
    currentCode.clear();
  }
  std::error_code ec;
  std::filesystem::remove(std::string(kSetupCodePath), ec);
}

bool installRequestIsLocal(const http::Request& req) {
  for (std::string_view header : {"X-Forwarded-For", "X-Real-IP", "Forwarded", "X-Forwarded-Host"}) {
    if (req.headers.has(header)) return false;
  }
  const std::string host(hostOf(req.remoteAddr));
  // The last form is an IPv4 loopback address as an IPv6 socket reports it.
  return host == "::1" || host.starts_with("127.") || host.starts_with("::ffff:127.");
}

bool installRequestNeedsSetupCode(const http::Request& req) {
  return !installRequestIsLocal(req) && !codeMatches(req.header(kSetupCodeHeader));
}

http::Handler requireInstallSetupCode(http::Handler next) {
  // The closure owns the wrapped handler, so the result may outlive the caller's copy.
  return [next = std::move(next)](http::Request& req, http::Response& res) {
    if (!installRequestNeedsSetupCode(req)) return next(req, res);
    writeInstallJSON(res, 403,
                     Map{{"message", "Enter the setup code printed by the server at start-up"},
                         {"setup_code_required", true},
                         {"success", false}});
  };
}

}  // namespace vt::setup

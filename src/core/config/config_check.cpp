/*
 * Checks the raw text of the configuration file and stops at the first setting that cannot be
 * used. The text is parsed into a Config for the value checks and a second time as plain JSON,
 * because a Config cannot show whether its server section was given or merely left at defaults.
 * Nothing is changed or written here.
 */
#include "core/config/config_check.h"

#include <algorithm>
#include <boost/json.hpp>
#include <boost/url/parse.hpp>

#include "core/config/config_json.h"
#include "core/config/item_url_secret.h"
#include "platform/base/ascii.h"
#include "platform/base/format.h"
#include "platform/base/utf8.h"
#include "platform/http/address_range.h"

namespace vt::core {

namespace {

constexpr int64_t kMaxPort = 65535;

// The first member whose name matches without regard to ASCII case decides, so "Server" counts,
// while "server": null or a list counts as missing.
bool hasSection(std::string_view fileText, std::string_view name) {
  fileText = utf8::skipByteOrderMark(fileText);
  boost::system::error_code ec;
  boost::json::value root = boost::json::parse(boost::json::string_view(fileText.data(), fileText.size()), ec);
  if (ec || !root.is_object()) return false;
  for (const auto& member : root.get_object()) {
    if (equalFoldAscii(member.key(), name)) return member.value().is_object();
  }
  return false;
}

// The lowest port is a parameter because 0 stands for "not set" in some fields; with lowest 0,
// port 65535 passes while -1 and 65536 fail.
Status portInRange(std::string_view field, int64_t port, int64_t lowest) {
  if (port >= lowest && port <= kMaxPort) return {};
  return fail(strf("config: %.*s must be between %lld and %lld, not %lld", static_cast<int>(field.size()), field.data(),
                   static_cast<long long>(lowest), static_cast<long long>(kMaxPort), static_cast<long long>(port)));
}

Status notNegative(std::string_view field, int64_t value) {
  if (value >= 0) return {};
  return fail(strf("config: %.*s must not be negative (0 takes the default), not %lld", static_cast<int>(field.size()),
                   field.data(), static_cast<long long>(value)));
}

// The port is held as text. Empty text passes as not set, but "0" fails, unlike the numeric ports
// where 0 is accepted.
Status databasePort(std::string_view port) {
  if (port.empty()) return {};
  // At most five digits keeps the value far inside the range of stoll, which would throw on
  // overflow or on text without digits. "65536" passes here and is refused by the range test
  // below.
  const bool digits =
      port.size() <= 5 && std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
  const int64_t value = digits ? std::stoll(std::string(port)) : 0;
  if (digits && value >= 1 && value <= kMaxPort) return {};
  return fail(strf("config: database.port must be a port number between 1 and %lld written as text, not \"%.*s\"",
                   static_cast<long long>(kMaxPort), static_cast<int>(port.size()), port.data()));
}

// Blank takes the brand's hub; anything else must be an absolute http(s) URL with a host.
Status hubURL(std::string_view field, std::string_view value) {
  value = utf8::trimSpace(value);
  if (value.empty()) return {};
  auto url = boost::urls::parse_absolute_uri(value);
  // A scheme and a host are both needed: "ftp" as the scheme is refused, and so is a URL whose
  // host is empty.
  if (url && (equalFoldAscii(url->scheme(), "http") || equalFoldAscii(url->scheme(), "https")) &&
      !url->encoded_host().empty()) {
    return {};
  }
  return fail(
      strf("config: %.*s must be an http:// or https:// URL such as \"https://hub.example.com\" (leave it "
           "empty for the official hub), not \"%.*s\"",
           static_cast<int>(field.size()), field.data(), static_cast<int>(value.size()), value.data()));
}

}  // namespace

Status CheckStartConfig(std::string_view fileText, StartMode mode) {
  // Syntax and type errors come out here, so the checks below can rely on every field having its
  // proper type.
  auto parsed = parseConfigJson(fileText);
  if (!parsed) return std::unexpected(parsed.error());
  const Config& config = *parsed;
  if (!hasSection(fileText, "server")) {
    return fail(
        "config: the \"server\" section is missing; give \"server\": {\"host\": ..., \"port\": ...} so the "
        "site listens only where it is meant to");
  }
  // 0 takes the default port (8002) when the file is loaded.
  if (auto st = portInRange("server.port", config.server.port, 0); !st) return st;
  if (auto st = notNegative("server.max_queue_wait_seconds", config.server.maxQueueWaitSeconds); !st) return st;
  if (auto st = databasePort(config.database.port); !st) return st;
  if (auto st = notNegative("database.max_open_conns", config.database.maxOpenConns); !st) return st;
  if (auto st = notNegative("database.max_idle_conns", config.database.maxIdleConns); !st) return st;
  // A mail section without a port leaves 0, which must not stop the start.
  if (auto st = portInRange("mail.smtp_port", config.mail.smtpPort, 0); !st) return st;
  for (const std::string& proxy : config.app.trustedProxies) {
    if (!http::AddressRange::parse(proxy)) {
      return fail(
          strf("config: app.trusted_proxies holds \"%s\", which is no IP address or CIDR range (such as "
               "\"127.0.0.1\" or \"10.0.0.0/8\")",
               proxy.c_str()));
    }
  }
  // An absent r2 section has nothing to check.
  if (config.r2) {
    if (auto st = notNegative("r2.presign_seconds", config.r2->presignSeconds); !st) return st;
  }
  if (auto st = hubURL("app.official_hub_url", config.app.officialHubURL); !st) return st;
  const std::string_view secret = utf8::trimSpace(config.app.itemURLSecret);
  // The exception holds only in install mode; in normal mode the same short placeholder fails the
  // length test below.
  const bool replacedByWizard = mode == StartMode::Install && itemURLSecretNeedsGenerating(secret);
  // Length is taken after trimming, so padding with blanks does not help: 31 bytes fail, 32 pass,
  // and blank text passes. The message gives the lengths and not the secret itself.
  if (!secret.empty() && !replacedByWizard && secret.size() < kMinItemURLSecretBytes) {
    return fail(
        strf("config: app.item_url_secret must be at least %zu characters long, not %zu; leave it empty to "
             "have one generated (public item links change with it)",
             kMinItemURLSecretBytes, secret.size()));
  }
  return {};
}

}  // namespace vt::core

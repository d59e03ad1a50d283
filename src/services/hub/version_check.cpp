#include "services/hub/version_check.h"

#include <boost/json.hpp>
#include <chrono>
#include <ctime>
#include <mutex>

#include "core/brand/brand_settings.h"
#include "core/brand/brand_texts.h"
#include "core/chrome/json_fields.h"
#include "core/chrome/state_file.h"
#include "platform/base/ascii.h"
#include "platform/base/json_encode.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "services/hub/hub_refresh.h"
#include "services/hub/hub_url.h"
#include "services/hub/json_fields.h"
#include "services/ota/ota_descriptor.h"

namespace vt::services {

using namespace vt::core;
using namespace vt::net;

namespace {

constexpr const char* kPingFile = "cache/install_ping.json";
constexpr const char* kBodyFile = "cache/install_ping_version_body.json";
constexpr const char* kDismissFile = "cache/version_dismiss.json";
constexpr std::size_t kBodyCacheLimit = 65536;
// Hub replies read into memory are capped: a dashboard view never holds more than this.
constexpr std::size_t kHubReplyLimit = 1 << 20;
constexpr auto kHubTimeout = std::chrono::seconds(15);
// A failed request is asked again on a page view only after this; "fresh" asks at once.
constexpr auto kRetryAfterFailure = std::chrono::seconds(60);
// Notices are kept this long before a page view asks the hub again (the kept ones are shown
// meanwhile, also when the hub cannot be reached).
constexpr auto kNoticesLifetime = std::chrono::minutes(10);

std::mutex pingMutex, bodyMutex, dismissMutex;

std::int64_t nowUnix() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::optional<boost::json::object> readObject(const char* path) {
  auto text = readStateFile(path);
  if (!text) return std::nullopt;
  boost::system::error_code ec;
  auto v = boost::json::parse(*text, ec);
  if (ec || !v.is_object()) return std::nullopt;
  return v.as_object();
}

struct DismissState {
  std::string dismissedVersion;
  std::int64_t closeUntil = 0;
};

DismissState loadVersionDismissState() {
  DismissState s;
  if (auto o = readObject(kDismissFile)) {
    s.dismissedVersion = jsonStringField(*o, "dismissed_version");
    s.closeUntil = jsonInt64Field(*o, "close_until");
  }
  return s;
}

void saveVersionDismissState(const DismissState& s) {
  std::string json = encodeJSONObject(
      {{"dismissed_version", s.dismissedVersion}, {"close_until", s.closeUntil}, {"updated_at", nowUnix()}});
  // A lost dismissal only shows the prompt again.
  logIfFailed(writeStateFile(kDismissFile, indentJSON(json), 0644), "[hub] dismissal file");
}

void applyVersionDismissSuppress(boost::json::object& data) {
  DismissState s = loadVersionDismissState();
  bool suppress = nowUnix() < s.closeUntil;
  if (!suppress && !s.dismissedVersion.empty()) {
    if (auto* latest = data.if_contains("latest")) {
      std::string text(
          utf8::trimmedCopy(latest->is_string() ? std::string(latest->as_string()) : boost::json::serialize(*latest)));
      suppress = !text.empty() && text == s.dismissedVersion;
    }
  }
  if (suppress) data["suppress_prompt"] = true;
}

// Made once, never destroyed: a request in the background may still end while the process does.
HubRefresh& versionRefresh() {
  static HubRefresh* refresh =
      new HubRefresh("[adminVersionCheck] hub request", kHubTimeout, kHubReplyLimit, kRetryAfterFailure);
  return *refresh;
}
HubRefresh& noticesRefresh() {
  static HubRefresh* refresh =
      new HubRefresh("[adminNoticesProxy] hub request", kHubTimeout, kHubReplyLimit + 1, kRetryAfterFailure);
  return *refresh;
}

// The last notices the hub gave, with when they came.
struct KeptNotices {
  std::mutex mu;
  std::optional<std::string> body;
  std::chrono::steady_clock::time_point at;
};
KeptNotices& keptNotices() {
  static KeptNotices* kept = new KeptNotices();
  return *kept;
}

// What a finished version request leaves: the day's mark and reply, or a logged failure.
std::string keepVersionReply(const Result<HttpReply>& reply, const std::string& url) {
  if (!reply) {
    logf("[adminVersionCheck] request version API failed: %s url=%s", reply.error().message.c_str(), url.c_str());
    return reply.error().message;
  }
  if (reply->status != 200) {
    logf("[adminVersionCheck] version API returned status: %ld url=%s", reply->status, url.c_str());
    return "status " + std::to_string(reply->status);
  }
  MarkInstallPingSuccess();
  CacheVersionCheckBody(reply->body);
  return "";
}

// What a finished notices request leaves: the kept notices, or the failure shown in their place.
std::string keepNoticesReply(const Result<HttpReply>& reply, const std::string& url) {
  if (!reply) {
    logf("[adminNoticesProxy] request notices failed: %s url=%s", reply.error().message.c_str(), url.c_str());
    return "Failed to fetch notices.";
  }
  if (reply->status != 200) {
    logf("[adminNoticesProxy] notices API returned status: %ld url=%s", reply->status, url.c_str());
    return "Notices API unavailable.";
  }
  if (reply->body.size() > kHubReplyLimit) return "Failed to read notices.";  // cut replies are not relayed half
  std::lock_guard lock(keptNotices().mu);
  keptNotices().body = reply->body;
  keptNotices().at = std::chrono::steady_clock::now();
  return "";
}

}  // namespace

std::string versionCheckJSON(std::string_view body) {
  boost::system::error_code ec;
  auto root = boost::json::parse(utf8::skipByteOrderMark(body), ec);
  if (ec || !root.is_object()) return std::string(body);
  auto* data = root.as_object().if_contains("data");
  if (!data || !data->is_object()) return std::string(body);
  applyVersionDismissSuppress(data->as_object());
  // Members in key order at every level, numbers as floating point, as every JSON reply.
  return encodeJSON(json_fields::toValue(root, json_fields::Numbers::AsDouble));
}

std::optional<std::string> keptVersionCheckJSON(bool fresh) {
  if (fresh || versionRefresh().running() || !InstallPingDoneToday()) return std::nullopt;
  auto cached = LoadCachedVersionCheckBody();
  if (!cached) return std::nullopt;
  return versionCheckJSON(*cached);
}

bool startVersionCheck(BackgroundCalls& calls, const Config& config, bool fresh) {
  const std::string url = hubVersionAPIURL(&config);
  if (config.app.debug) logf("[adminVersionCheck] GET %s", url.c_str());
  return versionRefresh().start(
      calls, url, fresh, [url](const Result<HttpReply>& reply) { return keepVersionReply(reply, url); },
      [] { return InstallPingDoneToday() && LoadCachedVersionCheckBody(); });
}

void persistVersionDismiss(std::string_view typeIn, std::string_view versionIn) {
  std::string type = lowerAscii(utf8::trimSpace(typeIn));
  std::string version(utf8::trimSpace(versionIn));
  std::lock_guard lock(dismissMutex);
  DismissState s = loadVersionDismissState();
  if (type == "version") {
    if (!version.empty()) s.dismissedVersion = version;
  } else {
    s.closeUntil = nowUnix() + 86400;
  }
  saveVersionDismissState(s);
}

HubNotices hubNotices(BackgroundCalls& calls, const Config& config) {
  HubNotices notices;
  bool stale = true;
  {
    std::lock_guard lock(keptNotices().mu);
    notices.kept = keptNotices().body;
    stale = !notices.kept || std::chrono::steady_clock::now() - keptNotices().at >= kNoticesLifetime;
  }
  if (stale) {
    const std::string url =
        officialHubAPIURL(&config, "/api/v1/notices", {{"limit", "20"}, {"product", GetProductCode()}});
    if (config.app.debug) logf("[adminNoticesProxy] GET %s", url.c_str());
    notices.pending = noticesRefresh().start(
        calls, url, false, [url](const Result<HttpReply>& reply) { return keepNoticesReply(reply, url); });
  }
  if (!notices.kept && !notices.pending) {
    notices.failure = noticesRefresh().lastFailure().value_or("Failed to fetch notices.");
  }
  return notices;
}

void MarkInstallPingSuccess() {
  std::lock_guard lock(pingMutex);
  JSONMembers m{{"last_ok_unix", nowUnix()}, {"last_fail_unix", 0}, {"fail_count", 0}};
  if (std::string product = GetProductCode(); !product.empty()) m.emplace_back("product", product);
  m.emplace_back("version", std::string(kReleaseVersion));
  // A lost mark only asks the hub again.
  logIfFailed(writeStateFile(kPingFile, indentJSON(encodeJSONObject(m)), 0644), "[hub] ping mark");
}

bool InstallPingDoneToday() {
  std::lock_guard lock(pingMutex);
  auto o = readObject(kPingFile);
  std::int64_t last = o ? jsonInt64Field(*o, "last_ok_unix") : 0;
  if (last <= 0) return false;
  std::time_t then = static_cast<std::time_t>(last), now = std::time(nullptr);
  std::tm a{}, b{};
  localtime_r(&then, &a);
  localtime_r(&now, &b);
  return a.tm_year == b.tm_year && a.tm_yday == b.tm_yday;
}

void CacheVersionCheckBody(std::string_view body) {
  // An empty or longer reply is not cached: a stored body is always a whole reply.
  if (body.empty() || body.size() > kBodyCacheLimit) return;
  std::lock_guard lock(bodyMutex);
  logIfFailed(writeStateFile(kBodyFile, body, 0644), "[hub] version reply file");
}

std::optional<std::string> LoadCachedVersionCheckBody() {
  std::lock_guard lock(bodyMutex);
  auto text = readStateFile(kBodyFile);
  if (!text || text->empty()) return std::nullopt;
  return *text;
}

void ForgetHubRepliesForTesting() {
  versionRefresh().forget();
  noticesRefresh().forget();
  std::lock_guard lock(keptNotices().mu);
  keptNotices().body.reset();
}

}  // namespace vt::services

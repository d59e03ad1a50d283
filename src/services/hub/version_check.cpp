#include "services/hub/version_check.h"

#include <boost/json.hpp>
#include <chrono>
#include <ctime>
#include <mutex>

#include "core/brand/brand_settings.h"
#include "core/brand/brand_texts.h"
#include "core/chrome/state_file.h"
#include "core/session/request_context.h"
#include "core/web/json_reply.h"
#include "platform/base/ascii.h"
#include "platform/base/json_encode.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "platform/net/http_client.h"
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

std::mutex pingMutex, bodyMutex, dismissMutex;

std::int64_t nowUnix() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool debugOn(const Config* config) { return config && config->app.debug; }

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
      std::string text(utf8::trimmedCopy(latest->is_string() ? std::string(latest->as_string()) : boost::json::serialize(*latest)));
      suppress = !text.empty() && text == s.dismissedVersion;
    }
  }
  if (suppress) data["suppress_prompt"] = true;
}

void writeFallback(http::Response& res) {
  writeJSON(res, 200,
            SuccessResponse{.data = Map{{"has_update", false}, {"current", std::string(kReleaseVersion)}, {"latest", ""}}});
}

}  // namespace

std::string versionCheckJSON(std::string_view body) {
  boost::system::error_code ec;
  auto root = boost::json::parse(utf8::skipByteOrderMark(body), ec);
  if (ec || !root.is_object()) return std::string(body);
  auto* data = root.as_object().if_contains("data");
  if (!data || !data->is_object()) return std::string(body);
  applyVersionDismissSuppress(data->as_object());
  return boost::json::serialize(root);
}

void adminVersionCheck(http::Response& res, const http::Request& req) {
  auto fresh = req.query().all("fresh");
  bool forceFresh = !fresh.empty() && fresh.front() == "1";
  if (!forceFresh && InstallPingDoneToday()) {
    if (auto cached = LoadCachedVersionCheckBody()) {
      res.write(200, kJSONContentType, versionCheckJSON(*cached));
      return;
    }
  }
  const RequestContext* context = requireRequestContext(req, res);
  if (!context) return;
  const Config* config = context->config().get();
  OutgoingRequest request;
  request.url = hubVersionAPIURL(config);
  request.timeout = kHubTimeout;
  request.maxBodyBytes = kHubReplyLimit;
  if (debugOn(config)) logf("[adminVersionCheck] GET %s", request.url.c_str());
  auto reply = sendRequest(request);
  if (!reply) {
    logf("[adminVersionCheck] request version API failed: %s url=%s", reply.error().message.c_str(), request.url.c_str());
    writeFallback(res);
    return;
  }
  if (reply->status != 200) {
    logf("[adminVersionCheck] version API returned status: %ld url=%s", reply->status, request.url.c_str());
    writeFallback(res);
    return;
  }
  MarkInstallPingSuccess();
  CacheVersionCheckBody(reply->body);
  res.write(200, kJSONContentType, versionCheckJSON(reply->body));
}

void adminVersionDismiss(http::Response& res, const http::Request& req) {
  persistVersionDismiss(req.query().get("type"), req.query().get("v"));
  writeJSON(res, 200, SuccessResponse{.message = "ok"});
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

void adminNoticesProxy(http::Response& res, const http::Request& req) {
  const RequestContext* context = requireRequestContext(req, res);
  if (!context) return;
  const Config* config = context->config().get();
  OutgoingRequest request;
  request.url = officialHubAPIURL(config, "/api/v1/notices", {{"limit", "20"}, {"product", GetProductCode()}});
  request.timeout = kHubTimeout;
  request.maxBodyBytes = kHubReplyLimit + 1;
  if (debugOn(config)) logf("[adminNoticesProxy] GET %s", request.url.c_str());
  auto reply = sendRequest(request);
  if (!reply) {
    logf("[adminNoticesProxy] request notices failed: %s url=%s", reply.error().message.c_str(), request.url.c_str());
    writeJSON(res, 502, ErrorResponse{.errorCode = 502, .message = "Failed to fetch notices."});
    return;
  }
  if (reply->status != 200) {
    logf("[adminNoticesProxy] notices API returned status: %ld url=%s", reply->status, request.url.c_str());
    writeJSON(res, 502, ErrorResponse{.errorCode = 502, .message = "Notices API unavailable."});
    return;
  }
  if (reply->body.size() > kHubReplyLimit) {  // cut replies are not relayed half
    writeJSON(res, 502, ErrorResponse{.errorCode = 502, .message = "Failed to read notices."});
    return;
  }
  res.write(200, kJSONContentType, reply->body);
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

}  // namespace vt::services

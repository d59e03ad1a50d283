/*
 * Asks the hub for the current IP-database package of one kind and checks the reply before the
 * downloader uses it. A reply is taken apart in layers: HTTP status, JSON envelope, success flag,
 * then the data object. "No package" is a normal result, kept apart from failures. The address
 * must pass the package-URL rule and the name the zip-name pattern, since the downloader acts on
 * both.
 */
#include "services/ipgeo/ipgeo_hub.h"

#include <boost/json.hpp>
#include <regex>

#include "platform/base/ascii.h"
#include "platform/base/format.h"
#include "platform/base/utf8.h"
#include "platform/net/http_client.h"
#include "services/hub/hub_url.h"
#include "services/hub/json_fields.h"
#include "services/hub/package_url_rule.h"

namespace vt::services {

using namespace vt::core;
using namespace vt::net;

namespace {

// 256 KiB, ample for one small JSON object; it bounds what a wrong or broken reply can take up in
// memory.
constexpr std::size_t kIpgeoReplyLimit = 262144;
constexpr auto kIpgeoTimeout = std::chrono::seconds(25);

// A member that is missing or not a string reads as empty, so the checks below need to handle just
// one case.
std::string textField(const boost::json::object& o, std::string_view key) {
  auto* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

}  // namespace

std::string normalizeIpgeoKind(std::string_view kind) {
  std::string k = lowerAscii(utf8::trimSpace(kind));
  return k == "v4" || k == "v6" ? k : std::string();
}

Result<std::optional<HubIpgeoPackage>> fetchHubIpgeoPackage(const CallContext& hubCall, const Config* config,
                                                            std::string_view kindIn) {
  std::string kind = normalizeIpgeoKind(kindIn);
  if (kind.empty()) return fail("kind 无效");
  OutgoingRequest request;
  request.url = officialHubAPIURL(config, "/api/v1/ipgeo", {{"kind", kind}});
  request.timeout = kIpgeoTimeout;
  request.maxBodyBytes = kIpgeoReplyLimit;
  auto reply = sendRequest(request, hubCall);
  if (!reply) return fail(reply.error().within("连接官方 Hub 失败"));
  if (reply->status != 200) return fail(strf("Hub 返回 HTTP %ld", reply->status));

  boost::system::error_code ec;
  // A byte order mark is skipped first, because the JSON parser would reject it.
  auto root = boost::json::parse(utf8::skipByteOrderMark(reply->body), ec);
  if (ec || !root.is_object()) return fail("Hub 响应解析失败");
  const auto& envelope = root.as_object();
  auto* success = envelope.if_contains("success");
  // A flag of the wrong type counts as an unreadable reply. A missing or false flag is a refusal
  // by the hub, and its message is passed on when it has one.
  if (success && !success->is_bool()) return fail("Hub 响应解析失败");
  if (!success || !success->as_bool()) {
    std::string message(utf8::trimmedCopy(textField(envelope, "message")));
    return fail(message.empty() ? "Hub 返回失败" : message);
  }
  auto* data = envelope.if_contains("data");
  if (!data || data->is_null()) return std::optional<HubIpgeoPackage>();
  if (!data->is_object()) return fail("Hub 数据包解析失败");
  const auto& d = data->as_object();

  HubIpgeoPackage pkg;
  pkg.kind = lowerAscii(utf8::trimmedCopy(textField(d, "kind")));
  // A reply that leaves out the kind is taken to answer the kind that was asked for.
  if (pkg.kind.empty()) pkg.kind = kind;
  pkg.releaseDate = textField(d, "release_date");
  pkg.publishedAt = jsonInt64Field(d, "published_at");
  pkg.filename = utf8::trimmedCopy(textField(d, "filename"));
  pkg.packageURL = utf8::trimmedCopy(textField(d, "package_url"));
  pkg.sha256 = lowerAscii(utf8::trimmedCopy(textField(d, "sha256")));
  pkg.sizeBytes = jsonInt64Field(d, "size_bytes");
  pkg.title = textField(d, "title");
  // Without an address there is nothing to fetch, and without a hash the download could not be
  // verified, so either gap counts as no package.
  if (pkg.packageURL.empty() || pkg.sha256.empty()) return std::optional<HubIpgeoPackage>();
  if (!isAllowedOTAPackageURL(config, pkg.packageURL)) return fail("官方下载地址不安全，已拒绝");
  if (pkg.filename.empty()) pkg.filename = defaultOTAFilenameFromURL(pkg.packageURL);
  // The name becomes a file under cache/: only a plain zip name is taken.
  static const std::regex kPlainZipName("^[A-Za-z0-9][A-Za-z0-9._-]*\\.zip$");
  // Tested on the base name: "ip2region_v4.zip" passes, while ".a.zip" and "a b.zip" are refused.
  // An empty base is let through, as the downloader then makes up a name of its own.
  if (std::string base = filepathBaseSafe(pkg.filename); !base.empty() && !std::regex_match(base, kPlainZipName)) {
    return fail("官方包文件名无效，已拒绝");
  }
  return std::optional<HubIpgeoPackage>(std::move(pkg));
}

}  // namespace vt::services

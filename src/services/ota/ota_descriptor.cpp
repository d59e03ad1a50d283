/*
 * Asks the hub's version interface for an update and turns the reply into a HubOTAPackage. The
 * request carries this build's product, version, date and edition. The reply passes through checks
 * of frame, product, edition, digest, file name and address in turn, and the first that fails ends
 * the work with its message, so a caller gets either a complete description or an error.
 */
#include "services/ota/ota_descriptor.h"

#include <boost/json.hpp>

#include "core/brand/brand_settings.h"
#include "core/brand/brand_texts.h"
#include "platform/base/ascii.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "platform/net/http_client.h"
#include "services/hub/hub_url.h"
#include "services/hub/json_fields.h"
#include "services/hub/package_url_rule.h"
#include "services/ota/ota_files.h"

namespace vt::services {

using namespace vt::core;
using namespace vt::net;

namespace {

// 4194304 bytes are 4 MiB, the most that is read of a reply.
constexpr std::size_t kVersionReplyLimit = 4194304;
constexpr auto kVersionTimeout = std::chrono::seconds(20);

// A member of the reply's frame, whose keys match without regard to case.
const boost::json::value* frameMember(const boost::json::object& frame, std::string_view key) {
  // Among keys that differ only in case, the first in the object wins.
  for (const auto& member : frame) {
    if (equalFoldAscii(member.key(), key)) return &member.value();
  }
  return nullptr;
}

}  // namespace

std::string hubVersionAPIURL(const Config* config) {
  return officialHubAPIURL(config, "/api/v1/version",
                           {{"product", GetProductCode()},
                            {"current", std::string(kReleaseVersion)},
                            {"release", std::string(kReleaseBuildDate)},
                            {"edition", std::string(kEditionCode)}});
}

Result<HubOTAPackage> fetchHubOTAPackage(const CallContext& hubCall, const Config* config, bool verbose) {
  OutgoingRequest request;
  request.url = hubVersionAPIURL(config);
  request.timeout = kVersionTimeout;
  request.maxBodyBytes = kVersionReplyLimit;
  if (verbose) logf("[ota] GET %s", request.url.c_str());
  auto reply = sendRequest(request, hubCall);
  if (!reply) return fail(reply.error().within("无法连接官方主站", "："));
  if (reply->status != 200) return fail("版本接口返回 " + std::to_string(reply->status));

  boost::system::error_code ec;
  // JSON text may not begin with a byte order mark and the parser would reject it, so one is
  // skipped.
  auto root = boost::json::parse(utf8::skipByteOrderMark(reply->body), ec);
  if (ec || !root.is_object()) return fail("版本接口响应无效");
  auto* success = frameMember(root.as_object(), "success");
  auto* data = frameMember(root.as_object(), "data");
  if (!success || !success->is_bool() || !success->as_bool() || !data || !data->is_object()) {
    return fail("版本接口响应无效");
  }
  const auto& d = data->as_object();

  HubOTAPackage pkg;
  pkg.URL = utf8::trimmedCopy(jsonStringField(d, "package_url"));
  // A successful reply without an address means that there is no package for this model, which
  // gets its own message.
  if (pkg.URL.empty()) return fail("当前型号暂无可用升级包");
  std::string filename(utf8::trimmedCopy(jsonStringField(d, "package_filename")));
  pkg.SHA256 = lowerAscii(utf8::trimmedCopy(jsonStringField(d, "package_sha256")));
  pkg.Product = utf8::trimmedCopy(jsonStringField(d, "package_product"));
  pkg.Edition = utf8::trimmedCopy(jsonStringField(d, "package_edition"));
  pkg.Size = jsonInt64Field(d, "package_size");
  // Product and edition are compared only when the hub names them; a blank field passes.
  if (!pkg.Product.empty() && !equalFoldAscii(pkg.Product, GetProductCode())) return fail("升级包产品型号不匹配");
  if (!pkg.Edition.empty() && !equalFoldAscii(pkg.Edition, kEditionCode)) return fail("升级包功能档不匹配");
  // SHA-256 is 32 bytes, or 64 hex characters. The finished download is compared with this value,
  // so a package without it is refused here.
  if (pkg.SHA256.size() != 64) return fail("官方未提供有效的 SHA256");
  // A name derived from the address has to pass the same check as one the hub sent.
  if (filename.empty()) filename = defaultOTAFilenameFromURL(pkg.URL);
  if (!otaAllowedBasename(filename)) return fail("升级包文件名与本机型号不符");
  if (!isAllowedOTAPackageURL(config, pkg.URL)) return fail("升级包下载地址无效（须为公网 http/https，禁止内网地址）");
  pkg.Filename = filepathBaseSafe(filename);
  return pkg;
}

}  // namespace vt::services

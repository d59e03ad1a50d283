/*
 * Serves the admin screen for the two IP database files, v4 and v6, and the JSON routes behind it.
 * The status answer joins what the disk says of the files with the recorded meta, while the check
 * asks the hub about both kinds and compares publication times. A download is started here but
 * runs as a job elsewhere; its progress is read back through a shared status snapshot. The check
 * and the start must first obtain a hub call and return at once when they get none.
 */
#include "admin/ipgeo_upgrade.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "core/config/config.h"
#include "core/config/config_store.h"
#include "core/i18n/translate.h"
#include "core/route/route_context.h"
#include "core/view/page_data.h"
#include "core/view/render.h"
#include "core/web/json_reply.h"
#include "platform/base/utf8.h"
#include "services/ipgeo/ipgeo_download.h"
#include "services/outside_calls/outside_calls.h"
#include "services/site_work/site_work.h"

namespace vt::admin {

using namespace vt::services;
using namespace vt::core;
using namespace vt::net;

namespace fs = std::filesystem;

namespace {

// The hub query's failures are fixed Chinese texts; the screen words them in the page's language,
// keeping what follows the fixed part (the transport's own text, the HTTP status).
std::string hubFailureText(std::string_view message) {
  // Matched as prefixes in this order, first hit wins. No entry is a prefix of another today; a
  // longer text sharing a whole entry would have to stand before it.
  static constexpr std::pair<std::string_view, std::string_view> kTexts[] = {
      {"kind 无效", "admin_ipgeo_err_kind"},
      {"连接官方 Hub 失败", "admin_ipgeo_err_unreachable"},
      {"Hub 返回 HTTP", "admin_ipgeo_err_http"},
      {"Hub 响应解析失败", "admin_ipgeo_err_reply"},
      {"Hub 返回失败", "admin_ipgeo_err_refused"},
      {"Hub 数据包解析失败", "admin_ipgeo_err_package"},
      {"官方下载地址不安全，已拒绝", "admin_ipgeo_err_unsafe_url"},
      {"官方包文件名无效，已拒绝", "admin_ipgeo_err_bad_name"},
      {"已有 IP 库下载任务进行中", "admin_ipgeo_err_busy"},
      {"官方暂无登记该类型 IP 库", "admin_ipgeo_err_none"},
  };
  for (const auto& [fixed, key] : kTexts) {
    // "Hub 返回 HTTP 502" becomes the translated text followed by " 502", since the cut falls right
    // after the fixed part.
    if (message.starts_with(fixed)) return T(key) + std::string(message.substr(fixed.size()));
  }
  // A text missing from the table is shown as it came.
  return std::string(message);
}

// The start, the progress query and the dismissal all answer with this shape, so a client can read
// the three the same way.
Value downloadData() { return Map{{"download", ipgeoStatusValue(ipgeoStatusSnapshot())}}; }

// What the screen shows of one installed file.
Value ipgeoFileInfo(const Config* cfg, std::string_view kind, const IpgeoMeta& meta) {
  // A null config leaves this empty, which leads to the default path below. Any kind other than
  // "v6" is treated as v4.
  std::string configured = cfg ? (kind == "v6" ? cfg->ipgeo.v6XdbPath : cfg->ipgeo.v4XdbPath) : "";
  std::string path(utf8::trimSpace(configured));
  // This path is for display; the file itself is looked up under ipgeoInstallPath.
  if (path.empty()) path = kind == "v6" ? kDefaultIPGeoV6Path : kDefaultIPGeoV4Path;
  std::string absPath = ipgeoInstallPath(cfg, kind);
  struct stat st {};
  // A directory in the file's place counts as not installed, as does any failed stat. Size and
  // time are then 0.
  bool exists = ::stat(absPath.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  Map info{{"path", path},
           {"abs_path", absPath},
           {"exists", exists},
           {"size_bytes", exists ? static_cast<std::int64_t>(st.st_size) : 0},
           {"modified_at", exists ? static_cast<std::int64_t>(st.st_mtime) : 0}};
  const auto& entry = kind == "v6" ? meta.v6 : meta.v4;
  // Without a recorded entry both meta keys are left out, not sent empty.
  if (entry) {
    info["meta_published_at"] = entry->publishedAt;
    info["meta_sha256"] = entry->sha256;
  }
  return info;
}

// Starts from a "nothing available" answer and fills it in as far as the hub's reply allows. A hub
// failure lands in "error" and does not fail the request, so one kind can fail while the other
// still reports.
Value checkResult(const CallContext& hubCall, const Config* cfg, const std::string& kind, const IpgeoMeta& meta) {
  Map r{{"kind", kind}, {"hub", nullptr}, {"available", false}, {"updatable", false}, {"error", ""}};
  auto pkg = fetchHubIpgeoPackage(hubCall, cfg, kind);
  if (!pkg) {
    r["error"] = hubFailureText(pkg.error().message);
    return r;
  }
  // The query worked but named no package: "available" stays false, "error" stays empty, and
  // "status" is not set.
  if (!*pkg) return r;
  const HubIpgeoPackage& p = **pkg;
  const auto& entry = kind == "v6" ? meta.v6 : meta.v4;
  // Without a record the local time is 0, so a file that is present but unrecorded shows as
  // outdated against any package with a positive time.
  std::int64_t local = entry ? entry->publishedAt : 0;
  r["available"] = true;
  r["hub"] = Map{{"release_date", p.releaseDate},
                 {"published_at", p.publishedAt},
                 {"filename", p.filename},
                 {"size_bytes", p.sizeBytes},
                 {"sha256", p.sha256},
                 {"title", p.title}};
  r["local_published_at"] = local;
  std::error_code ec;
  // Tested before the times: a file deleted by hand is missing even if its record is current. The
  // error_code form does not throw, and a failed lookup also reads as missing.
  if (!fs::exists(ipgeoInstallPath(cfg, kind), ec)) {
    r["status"] = "missing";
    r["updatable"] = true;
  } else if (local < p.publishedAt) {
    // Equal times count as latest, and so does a newer local one: local 200 against the hub's 150
    // offers no update.
    r["status"] = "outdated";
    r["updatable"] = true;
  } else {
    r["status"] = "latest";
  }
  return r;
}

// Both kinds of the check together: the hub is asked twice, within this.
constexpr auto kHubCheckTimeout = std::chrono::seconds(30);
// The hub's package request when a download starts.
constexpr auto kHubStartTimeout = std::chrono::seconds(25);

}  // namespace

void HandleAdminIPGeoUpgrade(http::Request& req, http::Response& res) {
  PersistIPGeoDefaultsIfNeeded();
  renderHTML(req, res, "admin/ipgeo_upgrade.html",
             baseTemplateData(req, T("admin_ipgeo_upgrade_title"), "admin",
                              Map{{"Active", "ipgeo_upgrade"}, {"ActiveNav", "ipgeo_upgrade"}}));
}

// Works without a hub call. Both rows and "meta" come from one load of the record, so they agree.
void HandleAdminIPGeoStatus(http::Request&, http::Response& res, const MemberContext& ctx) {
  IpgeoMeta meta = loadIpgeoMeta();
  const Config* config = &ctx.config();
  writeJSON(res, 200,
            SuccessResponse{.data = Map{{"v4", ipgeoFileInfo(config, "v4", meta)},
                                        {"v6", ipgeoFileInfo(config, "v6", meta)},
                                        {"meta", ipgeoMetaValue(meta)},
                                        {"download", ipgeoStatusValue(ipgeoStatusSnapshot())}}});
}

void HandleAdminIPGeoCheck(http::Request& req, http::Response& res, const MemberContext& ctx) {
  IpgeoMeta meta = loadIpgeoMeta();
  const Config* config = &ctx.config();
  auto hubCall = beginOutsideCall(req, res, ctx, OutsideService::Hub, kHubCheckTimeout);
  if (!hubCall) return;
  // v4 is asked first and both use the same call, so a slow v4 query leaves less time for v6.
  writeJSON(res, 200,
            SuccessResponse{.data = Map{{"v4", checkResult(*hubCall, config, "v4", meta)},
                                        {"v6", checkResult(*hubCall, config, "v6", meta)}}});
}

void HandleAdminIPGeoDownload(http::Request& req, http::Response& res, const MemberContext& ctx) {
  auto hubCall = beginOutsideCall(req, res, ctx, OutsideService::Hub, kHubStartTimeout);
  if (!hubCall) return;
  // The result is reversed from the usual: a value is the failure text, and empty means the job
  // was started.
  if (auto failure = StartIpgeoDownload(*hubCall, ctx.work().places(), ctx.configHandle(), req.form().get("kind"))) {
    writeJSON(res, 400, ErrorResponse{.success = false, .errorCode = 400, .message = hubFailureText(*failure)});
    return;
  }
  writeJSON(res, 200, SuccessResponse{.data = downloadData(), .message = T("admin_ipgeo_download_started")});
}

void HandleAdminIPGeoDownloadStatus(http::Request&, http::Response& res) {
  writeJSON(res, 200, SuccessResponse{.data = downloadData()});
}

void HandleAdminIPGeoDownloadDismiss(http::Request&, http::Response& res) {
  // The snapshot for the reply is taken after the dismissal, so it shows the state that follows
  // it.
  DismissIpgeoDownloadStatus();
  writeJSON(res, 200, SuccessResponse{.data = downloadData()});
}

}  // namespace vt::admin

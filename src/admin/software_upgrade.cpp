/*
 * Backs the software-upgrade screen: its page, the routes that start, cancel, dismiss and poll the
 * package download, those that list, verify and delete package files, and the handlers for schema
 * migrations. The download routes share the state behind otaStatusSnapshot and reply with it after
 * acting. The file routes take the working directory as the project root on each request, while
 * the schema handlers keep the root they were created with.
 */
#include "admin/software_upgrade.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/brand/brand_texts.h"
#include "core/i18n/translate.h"
#include "core/route/route_context.h"
#include "core/view/error_reply.h"
#include "core/view/page_data.h"
#include "core/view/render.h"
#include "core/web/json_reply.h"
#include "db/migrations.h"
#include "platform/base/ascii.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "services/ota/ota_descriptor.h"
#include "services/ota/ota_download.h"
#include "services/ota/ota_files.h"
#include "services/outside_calls/outside_calls.h"
#include "services/site_work/site_work.h"

namespace vt::admin {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace fs = std::filesystem;

namespace {

// The hub's version request when a download starts.
constexpr auto kHubCallTimeout = std::chrono::seconds(20);

// The status goes out twice, as the HTTP status and as errorCode in the body, so the two always
// agree.
void refuseJSON(http::Response& res, int status, std::string_view message) {
  writeJSON(res, status, ErrorResponse{.errorCode = status, .message = std::string(message)});
}

// A failure of the project root's files, answered in JSON as every reply of these routes.
void failJSON(const http::Request& req, http::Response& res, const Error& failure) {
  res.setHeader("Content-Type", std::string(kJSONContentType));
  respondError(req, res, failure);
}

void statusReply(http::Response& res) {
  writeJSON(res, 200, SuccessResponse{.data = Map{{"status", toValue(otaStatusSnapshot())}}});
}

Value versionsOrNull(const std::vector<int>& versions) {
  // An empty list is sent as null, not as [].
  if (versions.empty()) return Value();
  List out(versions.begin(), versions.end());
  return out;
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains the searched text
  // is not replaced again: "a" to "aa" turns "a" into "aa" and stops. The searched text must not
  // be empty, as that would match at every step and never end.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The file a verify or delete names, inside the project root; the reply is written on refusal.
std::optional<std::string> namedPackageFile(http::Request& req, http::Response& res) {
  // An empty result means that the reply is already written, so callers must return without
  // writing another.
  std::error_code ec;
  fs::path root = fs::current_path(ec);
  if (ec) {
    failJSON(req, res, Error{"project root: " + ec.message()});
    return std::nullopt;
  }
  auto path = otaSafeJoin(root.string(), utf8::trimmedCopy(req.form().get("filename")));
  if (!path) {
    refuseJSON(res, 400, T("admin_ota_verify_fail"));
    return std::nullopt;
  }
  return *path;
}

}  // namespace

namespace {

// The binary is named after the product; the guide names it too.
Map softwareUpgradeData(const std::string& productCode) {
  return Map{{"Active", "software_upgrade"},
             {"ActiveNav", "software_upgrade"},
             {"ProductCode", productCode},
             {"Edition", std::string(kEditionCode)},
             {"EditionName", ""},
             {"BinaryName", productCode},
             {"GuideStep4", replaceAll(T("admin_ota_guide_step4"), "{bin}", productCode)}};
}

}  // namespace

void HandleAdminSoftwareUpgrade(http::Request& req, http::Response& res) {
  renderHTML(req, res, "admin/software_upgrade.html",
             baseTemplateData(req, T("admin_ota_title"), "admin", softwareUpgradeData(GetProductCode())));
}

void HandleAdminOTADownload(http::Request& req, http::Response& res, const MemberContext& ctx) {
  std::string flag(utf8::trimmedCopy(req.form().get("overwrite")));
  // Only "1" and "true" in any letter case allow overwriting; anything else, or no field, means
  // no.
  bool overwrite = flag == "1" || equalFoldAscii(flag, "true");
  auto hubCall = beginOutsideCall(req, res, ctx, OutsideService::Hub, kHubCallTimeout);
  // Without a call object the handler stops here and adds no reply of its own.
  if (!hubCall) return;
  if (auto refusal = StartOTADownload(*hubCall, ctx.work().places(), ctx.configHandle(), ctx.debug(), overwrite)) {
    // An existing package gets its own 409 reply with the file's name and version, so the client
    // can ask the administrator and send the request again with overwrite set. Other refusals are
    // a plain 400.
    if (refusal->packageExists) {
      writeErrData(
          res, 409, 409, refusal->message,
          Map{{"need_overwrite", true}, {"filename", refusal->existingFile}, {"version", refusal->existingVersion}});
    } else {
      refuseJSON(res, 400, refusal->message);
    }
    return;
  }
  writeJSON(res, 200,
            SuccessResponse{.data = Map{{"status", toValue(otaStatusSnapshot())}},
                            .message = T("admin_ipgeo_download_started")});
}

void HandleAdminOTADownloadCancel(http::Request&, http::Response& res) {
  // The snapshot in the reply is taken after this call, so it already shows the cancel's effect on
  // the state as far as there is one.
  CancelOTADownload();
  statusReply(res);
}

void HandleAdminOTADownloadDismiss(http::Request&, http::Response& res) {
  DismissOTADownloadStatus();
  statusReply(res);
}

void HandleAdminOTADownloadStatus(http::Request&, http::Response& res) { statusReply(res); }

void HandleAdminOTAList(http::Request& req, http::Response& res) {
  std::error_code ec;
  fs::path root = fs::current_path(ec);
  if (ec) return failJSON(req, res, Error{"project root: " + ec.message()});
  auto rows = scanOTAFiles(root.string());
  if (!rows) return failJSON(req, res, rows.error());
  List files;
  for (const auto& row : *rows) files.push_back(toValue(row));
  writeJSON(res, 200, SuccessResponse{.data = Map{{"files", std::move(files)}, {"root", root.string()}}});
}

void HandleAdminOTAVerify(http::Request& req, http::Response& res) {
  auto path = namedPackageFile(req, res);
  if (!path) return;
  std::string expected(utf8::trimmedCopy(req.form().get("sha256")));
  // The outcome depends on whether a digest was given. With one, a mismatch is a 400 that carries
  // the computed digest for comparison. Without one, ok is ignored and the route simply reports
  // the file's digest.
  auto [ok, digest] = verifyOTAFileSHA256(*path, expected);
  if (!expected.empty() && !ok) {
    writeErrData(res, 400, 400, T("admin_ota_verify_fail"), Map{{"sha256", digest}, {"ok", false}});
    return;
  }
  if (digest.empty()) {  // no digest asked for and the file cannot be read
    writeErrData(res, 400, 400, T("admin_ota_verify_fail"), Map{{"sha256", ""}, {"ok", false}});
    return;
  }
  // The success message is sent only when there was a digest to compare; otherwise it is empty, as
  // nothing was confirmed.
  writeJSON(res, 200,
            SuccessResponse{.data = Map{{"sha256", digest}, {"ok", true}},
                            .message = expected.empty() ? "" : T("admin_ota_verify_ok")});
}

void HandleAdminOTADelete(http::Request& req, http::Response& res) {
  auto path = namedPackageFile(req, res);
  if (!path) return;
  std::error_code ec;
  // Up to six attempts, with waits of 60, 120, 180, 240 and 300 ms between them, so a file that is
  // only briefly in use can still be removed. A lasting failure holds the request for about 900 ms
  // before the error reply.
  for (int k = 0; k < 6; ++k) {
    if (k > 0) std::this_thread::sleep_for(std::chrono::milliseconds(60 * k));
    if (fs::remove(*path, ec)) {
      writeJSON(res, 200, SuccessResponse{.message = T("admin_ota_btn_delete")});
      return;
    }
    // fs::remove returns false without an error when the file does not exist. Setting the code
    // here gives the final reply a cause to name.
    if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
  }
  failJSON(req, res, Error{"removing " + *path + ": " + ec.message()});
}

core::MemberHandler adminSchemaStatusHandler(std::filesystem::path projectRoot) {
  // The root is moved into the handler, which owns it for as long as the route exists.
  return [root = std::move(projectRoot)](http::Request& req, http::Response& res, const MemberContext& ctx) {
    auto status = GetSchemaMigrateStatus(ctx.db(), root);
    if (!status) return respondError(req, res, status.error());
    writeJSON(res, 200, SuccessResponse{.data = Map{{"schema", toValue(*status)}}});
  };
}

core::MemberHandler adminSchemaMigrateHandler(std::filesystem::path projectRoot) {
  return [root = std::move(projectRoot)](http::Request& req, http::Response& res, const MemberContext& ctx) {
    SchemaApplyOutcome outcome = ApplyPendingSchemaMigrations(ctx.db(), root);
    if (!outcome.status) {
      // Migrations applied before the failing one are not listed in the error reply, so the log is
      // where they are recorded.
      for (int version : outcome.applied) logf("[schema migrate] applied %d before the failure", version);
      return respondError(req, res, outcome.status.error());
    }
    std::string message = T(outcome.applied.empty() ? "admin_schema_latest_msg" : "admin_schema_done");
    // The status is read again after the run, so that the reply shows the schema as it is now. If
    // that read fails, the reply is still a 200 with a null schema, because the migrations
    // themselves succeeded.
    auto status = GetSchemaMigrateStatus(ctx.db(), root);
    writeJSON(res, 200,
              SuccessResponse{.data = Map{{"applied", versionsOrNull(outcome.applied)},
                                          {"schema", status ? toValue(*status) : Value()}},
                              .message = message});
  };
}

}  // namespace vt::admin

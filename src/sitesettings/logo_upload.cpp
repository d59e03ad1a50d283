/*
 * Takes a logo image from the multipart form, checks it, writes it to the logo folder and answers
 * with its URL. The form, the file name, the size and the leading bytes are checked in that order,
 * and nothing touches the disk until all of them pass.
 */
#include "sitesettings/logo_upload.h"

#include <chrono>
#include <filesystem>

#include "core/chrome/state_file.h"
#include "core/i18n/translate.h"
#include "core/view/error_reply.h"
#include "core/web/json_reply.h"
#include "platform/base/ascii.h"
#include "platform/base/utf8.h"
#include "sitesettings/logo_files.h"
#include "sitesettings/upload_form.h"

namespace vt::sitesettings {

using namespace vt::core;

namespace fs = std::filesystem;

namespace {

void refuse(http::Response& res, int status, std::string_view key) { refuseUpload(res, status, T(key)); }

// A name no earlier upload used, so the file the settings name is never overwritten.
std::string newLogoFileName(std::string_view prefix, std::string_view ext) {
  // The nanosecond count goes between prefix and extension, as in "user_logo.1700.png". The prefix
  // has to stay in front, since serving and cleanup recognise a file by it.
  const auto nanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return std::string(prefix) + std::to_string(nanos) + std::string(ext);
}

}  // namespace

void HandleAdminLogoUpload(http::Request& req, http::Response& res) {
  if (!uploadFormReadable(req, kLogoUploadBodyCap)) return refuse(res, 400, "admin.logo.err_too_large");
  const http::UploadedFile* file = uploadedFile(req, "logo");
  if (!file) return refuse(res, 400, "admin.logo.err_select");
  const std::string ext = logoFileExt(file->filename);
  if (!isAllowedLogoExt(ext)) return refuse(res, 400, "admin.logo.err_ext");
  if (file->data.empty()) return refuse(res, 400, "admin.logo.err_empty");
  if (file->data.size() > kLogoMaxBytes) return refuse(res, 400, "admin.logo.err_too_large");
  // The extension is merely what the sender claims, so the bytes must show an image as well. The
  // two need not agree: a GIF named .png passes, and serving takes its type from the bytes.
  if (sniffLogoImageType(file->data).empty()) return refuse(res, 400, "admin.logo.err_ext");

  std::error_code ec;
  fs::create_directories(kLogoDir, ec);
  // create_directories reports no error for a folder that already exists, so later uploads pass
  // through here too.
  if (ec || !fs::is_directory(kLogoDir, ec)) {
    return respondError(req, res, Error{"logo folder " + std::string(kLogoDir) + ": " + ec.message()});
  }
  // The outcome is not checked: a folder whose mode cannot be changed does not stop the upload.
  fs::permissions(kLogoDir, fs::perms(0755), ec);

  const bool userPanel = lowerAscii(utf8::trimmedCopy(req.form().get("surface"))) == "user";
  const std::string name = newLogoFileName(userPanel ? kUserLogoPrefix : kSiteLogoPrefix, ext);
  if (Status written = writeStateFile((fs::path(kLogoDir) / name).string(), file->data, 0644); !written)
    return respondError(req, res, written.error());

  const std::string url = std::string(kLogoWebPrefix) + name;
  writeJSON(res, 200,
            SuccessResponse{.data = Map{{"logo", url}, {"url", url}, {"surface", userPanel ? "user" : "public"}},
                            .message = T("admin.logo.uploaded")});
}

}  // namespace vt::sitesettings

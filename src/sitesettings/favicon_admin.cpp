/*
 * Replaces or clears the site icon and answers with its new state as JSON. An upload is checked in
 * full before anything is stored; then the file is written, the settings are pointed at it, and
 * only then is the old file removed. This order keeps the stored address on an existing file if a
 * step fails.
 */
#include "sitesettings/favicon_admin.h"

#include <ctime>

#include "core/chrome/favicon_check.h"
#include "core/chrome/favicon_store.h"
#include "core/i18n/translate.h"
#include "core/view/error_reply.h"
#include "core/web/json_reply.h"
#include "platform/base/unix_time.h"
#include "sitesettings/upload_form.h"

namespace vt::sitesettings {

using namespace vt::core;

namespace {

constexpr int kFaviconMaxKiB = static_cast<int>(kFaviconMaxBytes / 1024);

// The state after a save that stored the address and stamped the revision.
Map faviconAPIState(std::string_view address, int64_t revision) {
  FaviconLink link = faviconLinkOf(address, revision);
  const bool custom = !link.url.empty();
  return Map{{"href", link.href}, {"type", link.type}, {"url", link.url}, {"custom", custom}, {"revision", revision}};
}

}  // namespace

void HandleAdminFaviconUpload(http::Request& req, http::Response& res, const MemberContext& ctx) {
  if (!uploadFormReadable(req, kFaviconUploadBodyCap))
    return refuseUpload(res, 400, Tf("admin.favicon.err_too_large", kFaviconMaxKiB));
  const http::UploadedFile* file = uploadedFile(req, "favicon");
  // The file is accepted under either field name, "favicon" first.
  if (!file) file = uploadedFile(req, "favicon_file");
  if (!file) return refuseUpload(res, 400, T("admin.favicon.err_select"));
  if (file->data.size() > kFaviconMaxBytes)
    return refuseUpload(res, 400, Tf("admin.favicon.err_too_large", kFaviconMaxKiB));
  if (auto err = ValidateFaviconImage(file->data)) return refuseUpload(res, 400, FaviconErrorMessage(&*err));

  // Taken before the settings are saved, so that it names the old icon whatever the save changes.
  const std::string previous = EffectiveFaviconURL(&ctx.config());
  auto saved = SaveFaviconFile(file->data);
  if (!saved) return respondError(req, res, saved.error());
  const int64_t revision = unixNow();
  if (auto st = SaveFaviconSettings(ctx.db(), *saved, revision); !st) {
    // The settings do not refer to the new file after a failed save, so it is removed instead of
    // being left behind.
    RemoveFaviconFile(*saved);
    return respondError(req, res, st.error());
  }
  // If the new file has the same address as the old one, removing the old would delete the icon
  // just saved.
  if (!previous.empty() && previous != *saved) RemoveFaviconFile(previous);
  writeJSON(res, 200,
            SuccessResponse{.data = faviconAPIState(*saved, revision), .message = T("admin.favicon.uploaded")});
}

void HandleAdminFaviconClear(http::Request& req, http::Response& res, const MemberContext& ctx) {
  const std::string previous = EffectiveFaviconURL(&ctx.config());
  const int64_t revision = unixNow();
  if (auto st = SaveFaviconSettings(ctx.db(), "", revision); !st) return respondError(req, res, st.error());
  // Reached only after the blank address is stored; a failed save returns earlier and keeps the
  // file.
  RemoveFaviconFile(previous);
  writeJSON(res, 200, SuccessResponse{.data = faviconAPIState("", revision), .message = T("admin.favicon.cleared")});
}

}  // namespace vt::sitesettings

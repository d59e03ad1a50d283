#include "sitesettings/favicon_admin.h"

#include <ctime>

#include "core/chrome/favicon_check.h"
#include "core/chrome/favicon_store.h"
#include "core/i18n/translate.h"
#include "core/session/request_context.h"
#include "core/web/json_reply.h"
#include "platform/base/log.h"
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

int64_t nowUnix() { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace

void HandleAdminFaviconUpload(http::Request& req, http::Response& res) {
  if (!uploadFormReadable(req, kFaviconUploadBodyCap))
    return refuseUpload(res, 400, Tf("admin.favicon.err_too_large", kFaviconMaxKiB));
  const http::UploadedFile* file = uploadedFile(req, "favicon");
  if (!file) file = uploadedFile(req, "favicon_file");
  if (!file) return refuseUpload(res, 400, T("admin.favicon.err_select"));
  if (file->data.size() > kFaviconMaxBytes)
    return refuseUpload(res, 400, Tf("admin.favicon.err_too_large", kFaviconMaxKiB));
  if (auto err = ValidateFaviconImage(file->data)) return refuseUpload(res, 400, FaviconErrorMessage(&*err));

  const RequestContext* context = requireRequestContext(req, res);
  if (!context) return;
  const std::string previous = EffectiveFaviconURL(context->config().get());
  auto saved = SaveFaviconFile(file->data);
  if (!saved) {
    logf("[Favicon] 保存失败: %s", saved.error().message.c_str());
    return refuseUpload(res, 500, T("admin.favicon.err_save"));
  }
  const int64_t revision = nowUnix();
  if (auto st = SaveFaviconSettings(*context->db(), *saved, revision); !st) {
    RemoveFaviconFile(*saved);
    logf("[Favicon] 写入配置失败: %s", st.error().message.c_str());
    return refuseUpload(res, 500, T("admin.favicon.err_config"));
  }
  if (!previous.empty() && previous != *saved) RemoveFaviconFile(previous);
  writeJSON(res, 200,
            SuccessResponse{.data = faviconAPIState(*saved, revision), .message = T("admin.favicon.uploaded")});
}

void HandleAdminFaviconClear(http::Request& req, http::Response& res) {
  const RequestContext* context = requireRequestContext(req, res);
  if (!context) return;
  const std::string previous = EffectiveFaviconURL(context->config().get());
  const int64_t revision = nowUnix();
  if (auto st = SaveFaviconSettings(*context->db(), "", revision); !st) {
    logf("[Favicon] 清除配置失败: %s", st.error().message.c_str());
    return refuseUpload(res, 500, T("admin.favicon.err_config"));
  }
  RemoveFaviconFile(previous);
  writeJSON(res, 200, SuccessResponse{.data = faviconAPIState("", revision), .message = T("admin.favicon.cleared")});
}

}  // namespace vt::sitesettings

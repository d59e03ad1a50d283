#include "admin/hub_console.h"

#include "core/brand/brand_settings.h"
#include "core/web/json_reply.h"
#include "services/hub/version_check.h"
#include "services/site_work/site_work.h"

namespace vt::admin {

using namespace vt::services;
using namespace vt::core;

void adminVersionCheck(http::Request& req, http::Response& res, const MemberContext& ctx) {
  auto fresh = req.query().all("fresh");
  const bool forceFresh = !fresh.empty() && fresh.front() == "1";
  if (auto kept = keptVersionCheckJSON(forceFresh)) return res.write(200, kJSONContentType, *kept);
  // Answered while the hub is asked in the background: the script asks again shortly.
  Map reply{{"success", true},
            {"data", Map{{"has_update", false}, {"current", std::string(kReleaseVersion)}, {"latest", ""}}}};
  if (startVersionCheck(ctx.work().calls(), ctx.config(), forceFresh)) {
    reply["pending"] = true;
  } else if (auto kept = keptVersionCheckJSON(forceFresh)) {
    return res.write(200, kJSONContentType, *kept);  // the request under way ended meanwhile
  }
  writeJSON(res, 200, Value(std::move(reply)));
}

void adminVersionDismiss(http::Request& req, http::Response& res, const MemberContext&) {
  persistVersionDismiss(req.query().get("type"), req.query().get("v"));
  writeJSON(res, 200, SuccessResponse{.message = "ok"});
}

void adminNoticesProxy(http::Request&, http::Response& res, const MemberContext& ctx) {
  HubNotices notices = hubNotices(ctx.work().calls(), ctx.config());
  if (notices.kept) return res.write(200, kJSONContentType, *notices.kept);
  // Nothing kept yet: an empty list, with a note that the hub is being asked or cannot be reached.
  Map reply{{"success", true}, {"data", List{}}};
  if (notices.pending) {
    reply["pending"] = true;
  } else {
    reply["unavailable"] = true;
    reply["message"] = std::move(notices.failure);
  }
  writeJSON(res, 200, Value(std::move(reply)));
}

}  // namespace vt::admin

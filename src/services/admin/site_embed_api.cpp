/*
 * Serves the two embed texts as JSON and saves them through the site embed store. GET returns
 * both, POST replaces both after parsing the body, and another method gets 405.
 */
#include "services/admin/site_embed_api.h"

#include "core/chrome/json_fields.h"
#include "core/chrome/site_embed_store.h"
#include "core/i18n/translate.h"
#include "core/web/json_reply.h"

namespace vt::services {

using namespace vt::core;

namespace {

void saveSiteEmbed(const http::Request& req, http::Response& res) {
  auto obj = json_fields::parseObject(req.body);
  std::string meta, footer;
  // Both fields are read before anything is saved, so a body with one unreadable field changes
  // neither text.
  if (!obj || !json_fields::readString(*obj, "custom_meta_html", meta) ||
      !json_fields::readString(*obj, "custom_footer_html", footer)) {
    jsonMsg(res, 400, false, "JSON 格式错误");
    return;
  }
  // The store can refuse the texts; its own message then goes to the client as a 400.
  if (auto st = SaveSiteEmbed(meta, footer); !st) {
    jsonMsg(res, 400, false, st.error().message);
    return;
  }
  jsonPayload(res, true, Map{{"message", "保存成功"}});
}

}  // namespace

void handleAPISiteEmbed(http::Request& req, http::Response& res) {
  if (req.method == "GET") {
    auto [meta, footer] = GetSiteEmbed();
    jsonPayload(res, true, Map{{"custom_meta_html", meta}, {"custom_footer_html", footer}});
    return;
  }
  if (req.method == "POST") {
    saveSiteEmbed(req, res);
    return;
  }
  res.error(405, "method not allowed");
}

// The "Active" value is passed to the template as page data.
AdminPageSpec adminSiteEmbedPage() {
  return AdminPageSpec{T("admin.embed.title"), "admin-site-embed", "admin/site_embed.html",
                       Map{{"Active", "site_embed"}}};
}

}  // namespace vt::services

/*
 * Serves the editor page for the site's extra head and footer HTML, and the JSON endpoint behind
 * it. The page is rendered without the texts, which are read and saved as a pair through
 * GetSiteEmbed and SaveSiteEmbed.
 */
#include "admin/site_embed_screen.h"

#include "core/chrome/json_fields.h"
#include "core/chrome/site_embed_store.h"
#include "core/i18n/translate.h"
#include "core/view/page_data.h"
#include "core/view/render.h"
#include "core/web/json_reply.h"

namespace vt::admin {

using namespace vt::core;

void adminSiteEmbed(http::Request& req, http::Response& res, const MemberContext&) {
  renderHTML(req, res, "admin/site_embed.html",
             baseTemplateData(req, T("admin.embed.title"), "admin-site-embed", Map{{"Active", "site_embed"}}));
}

void HandleAPISiteEmbedRead(http::Request&, http::Response& res) {
  auto [meta, footer] = GetSiteEmbed();
  jsonPayload(res, true, Map{{"custom_meta_html", meta}, {"custom_footer_html", footer}});
}

void HandleAPISiteEmbedSave(http::Request& req, http::Response& res) {
  auto obj = json_fields::parseObject(req.body);
  std::string meta, footer;
  // Both fields must be read before anything is saved, so a body with one unreadable field leaves
  // the stored pair as it was.
  if (!obj || !json_fields::readString(*obj, "custom_meta_html", meta) ||
      !json_fields::readString(*obj, "custom_footer_html", footer)) {
    return jsonMsg(res, 400, false, "JSON 格式错误");
  }
  // A refusal by the store is answered with 400 and the store's own message.
  if (auto st = SaveSiteEmbed(meta, footer); !st) return jsonMsg(res, 400, false, st.error().message);
  jsonPayload(res, true, Map{{"message", "保存成功"}});
}

void HandleAPISiteEmbedOtherMethod(http::Request&, http::Response& res) { res.error(405, "method not allowed"); }

}  // namespace vt::admin

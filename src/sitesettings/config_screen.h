#pragma once
// The back-office settings screen /admin/config: the keyed site settings, the site name and meta
// texts of config.json, the logos and the site language, saved by one form.
#include <functional>
#include <string>

#include "core/config/config.h"
#include "core/route/route_context.h"
#include "core/session/session_user.h"
#include "db/sql_runner.h"
#include "platform/base/error.h"
#include "platform/base/value.h"
#include "platform/http/request.h"
#include "platform/http/response.h"
#include "sitesettings/config_catalog.h"
#include "sitesettings/config_screen_view.h"

namespace vt::sitesettings {

// Adds the administrator's single-sign-on link fields to the page data; a failed lookup is
// returned and answered as an error.
using OAuthBindAttacher = std::function<Status(Map& data, const http::Request& req, const core::MemberContext& ctx)>;

// The screen; its form posts to adminConfigSave.
void adminConfig(http::Request& req, http::Response& res, const core::MemberContext& ctx,
                 const OAuthBindAttacher& attachOAuthBind);
void adminConfigSave(http::Request& req, http::Response& res, const core::MemberContext& ctx);

// Key -> display text of every catalogue key (MiB keys in MiB); the query's error otherwise.
Result<ConfigDisplayTexts> loadAdminConfigDisplay(db::SqlRunner& db, const std::vector<adminCfgMeta>& catalog);
// The live site name, keywords and description of config.json over the stored rows.
void overlayAppSEODisplay(ConfigDisplayTexts& display, const core::Config* config);

}  // namespace vt::sitesettings

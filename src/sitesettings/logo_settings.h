#pragma once
// The logo step of the settings screen: the site and user-panel logo fields, stored as the
// site's page settings (see core/settings/page_settings.h).
#include "core/config/logo_fields.h"
#include "db/sql_runner.h"
#include "platform/base/error.h"
#include "platform/http/request.h"

namespace vt::sitesettings {

struct LogoSettingsInput {
  core::LogoFields site;  // `image` holds the logo value: the managed URL or the text
  core::LogoFields user;
};

// Reads and normalises the form (query or body); the translated "image required" error when an
// image logo names no uploaded file it may use. Writes nothing.
Result<LogoSettingsInput> parseLogoFieldsFromRequest(const http::Request& req);
// Stores all sixteen fields in db; `current` is the app section the pages show now.
Status storeLogoFields(db::SqlRunner& db, const core::AppConfig& current, const LogoSettingsInput& input);
// Once they are stored: removes the images of `current` that the stored fields no longer use.
void dropReplacedLogos(const core::AppConfig& current, const LogoSettingsInput& input);

}  // namespace vt::sitesettings

#pragma once
// The logo step of the settings screen: the site and user-panel logo fields of config.json.
#include "core/config/logo_fields.h"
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
// One configuration save of all sixteen fields, then removal of images no longer used.
Status saveLogoFields(const LogoSettingsInput& input);
// Both of the above.
Status saveLogoFieldsFromRequest(const http::Request& req);

}  // namespace vt::sitesettings

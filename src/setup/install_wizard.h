#pragma once
// The install wizard's page and its information and database endpoints. Registered in both run
// modes without sign-in; the endpoints that change anything refuse on an installed site.
#include <string>
#include <string_view>

#include "platform/base/value.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::setup {

// GET /install: install/index.html with the chosen language's texts injected.
void HandleInstallPage(const http::Request& req, http::Response& res);
// GET /api/install/check
void HandleCheckInstall(const http::Request& req, http::Response& res);
// GET /api/install/terms: the product agreement's Markdown.
void HandleGetTerms(const http::Request& req, http::Response& res);
// GET /api/install/i18n: one language's bundle.
void HandleInstallI18n(const http::Request& req, http::Response& res);
// GET /api/install/languages
void HandleInstallLanguages(const http::Request& req, http::Response& res);
// GET /api/install/version: build and brand data.
void HandleGetVersion(const http::Request& req, http::Response& res);
// GET /api/install/database-options: the stored database settings, never the password.
void HandleInstallDatabaseOptions(const http::Request& req, http::Response& res);
// GET /api/install/check-config: test the connection of the configuration file.
void HandleCheckConfig(const http::Request& req, http::Response& res);
// POST /api/install/check-config: save the posted choice (JSON), then test the connection.
void HandleSaveConfig(const http::Request& req, http::Response& res);

// The wizard's language list: {"code", "label"} per install language.
List installLanguageList();

// The page with its four data markers replaced. The texts given are JSON already; lang is
// written as a JSON string.
struct InstallPageData {
  std::string bundleJSON;
  std::string englishJSON;
  std::string languagesJSON;
  std::string lang;
};
std::string injectInstallPageData(std::string page, const InstallPageData& data);

// A JSON reply with the plain "application/json" type the wizard's endpoints use.
void writeInstallJSON(http::Response& res, int status, const Value& value);

}  // namespace vt::setup

#pragma once
// The record of config.json: the settings needed before the database is reachable.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/database_config.h"

namespace vt::core {

// Well under the 60 s a reverse proxy usually waits for an answer, so that the client is told
// the site is busy rather than the proxy's own time-out.
inline constexpr int64_t kDefaultMaxQueueWaitSeconds = 10;

struct ServerConfig {
  std::string host;  // "" becomes "0.0.0.0" at load
  int64_t port = 0;  // 0 becomes 8002 at load
  // The longest a request waits for a worker before it is answered 503; 0 becomes
  // kDefaultMaxQueueWaitSeconds at load.
  int64_t maxQueueWaitSeconds = 0;

  bool operator==(const ServerConfig&) const = default;
};

struct AppConfig {
  std::string name;
  std::string logoType;
  std::string logo;
  std::string logoIcon;
  std::string logoIconColor;
  std::string logoIconShape;
  int64_t logoIconSize = 0;
  int64_t logoFontSize = 0;
  std::string logoTextColor;
  std::string userLogoType;
  std::string userLogo;
  std::string userLogoIcon;
  std::string userLogoIconColor;
  std::string userLogoIconShape;
  int64_t userLogoIconSize = 0;
  int64_t userLogoFontSize = 0;
  std::string userLogoTextColor;
  std::string faviconURL;
  int64_t faviconRevision = 0;
  std::string keywords;
  std::string description;
  bool debug = false;
  std::optional<bool> registerEnabled;
  std::string itemURLSecret;
  bool trustForwardedHost = false;
  // The reverse proxies whose forwarding headers are believed while trustForwardedHost is on:
  // addresses or CIDR ranges; empty: loopback peers (a proxy on the same machine).
  std::vector<std::string> trustedProxies;
  std::optional<bool> showPublicBrowseFilters;
  std::vector<std::string> otaExtraAllowedHosts;  // base URLs of further package hosts
  std::string officialHubURL;                     // the hub's base URL when the deployment sets one
  bool captchaAnswerLog = false;                  // automated browser tests only: each captcha's answer goes to the log

  bool IsRegisterEnabled() const { return registerEnabled.value_or(true); }
  bool ShowPublicBrowseFiltersEnabled() const { return showPublicBrowseFilters.value_or(true); }

  bool operator==(const AppConfig&) const = default;
};

struct AdminConfig {
  std::string username;
  bool dailyReportEnabled = false;
  std::string securityNotifyEmail;
  std::string siteURL;

  bool operator==(const AdminConfig&) const = default;
};

struct MailConfig {
  bool enable = false;
  bool notifyAdminOnTicket = false;
  bool notifyUserOnReply = false;
  bool notifyAdminOnInquiry = false;
  std::string smtpHost;
  int64_t smtpPort = 0;
  std::string smtpUser;
  std::string smtpPass;
  std::string fromEmail;
  std::string fromName;
  std::string alertEmail;
  int64_t dailyLimitAlert = 0;

  bool operator==(const MailConfig&) const = default;
};

struct OAuth2Config {
  bool enabled = false;
  std::string provider;
  std::string clientID;
  std::string clientSecret;
  std::string authorizeURL;
  std::string tokenURL;
  std::string userinfoURL;
  std::string redirectURI;
  std::string scopes;
  std::string logoutURL;
  std::optional<bool> disableLocalLogin;
  std::optional<bool> enableLocalLogin;
  std::optional<bool> disableLocalRegister;
  std::optional<bool> enableLocalRegister;
  bool cookieSecure = false;
  bool trustEmailLink = false;
  std::string sessionEmbedURL;

  std::string ProviderOrDefault() const;
  std::string ScopesOrDefault() const;

  bool operator==(const OAuth2Config&) const = default;
};

struct R2Config {
  std::string accountID;
  std::string accessKeyID;
  std::string secretAccessKey;
  std::string bucket;
  std::string endpoint;
  std::string region;
  std::string publicURL;
  std::string keyPrefix;
  int64_t presignSeconds = 0;
  int64_t maxScreenshotMB = 0;
  int64_t maxVideoMB = 0;
  int64_t maxArchiveMB = 0;

  bool operator==(const R2Config&) const = default;
};

inline constexpr const char* kDefaultIPGeoV4Path = "data/ip2region/ip2region_v4.xdb";
inline constexpr const char* kDefaultIPGeoV6Path = "data/ip2region/ip2region_v6.xdb";

struct IPGeoConfig {
  std::string v4XdbPath;
  std::string v6XdbPath;

  bool operator==(const IPGeoConfig&) const = default;
};

struct Config {
  ServerConfig server;
  db::DatabaseConfig database;
  AppConfig app;
  AdminConfig admin;
  MailConfig mail;
  std::optional<OAuth2Config> oauth2;
  std::optional<R2Config> r2;
  IPGeoConfig ipgeo;

  // The oauth2 section when it is enabled and fully filled in; null otherwise.
  const OAuth2Config* OAuth2Ready() const;
  bool R2Configured() const;

  bool operator==(const Config&) const = default;
};

// These answer for an absent section too, hence free functions over the optional.
bool DisableLocalLoginEffective(const std::optional<OAuth2Config>& oauth2);
bool DisableLocalRegisterEffective(const std::optional<OAuth2Config>& oauth2);
std::string SessionEmbedURLOrDerived(const std::optional<OAuth2Config>& oauth2);

// Fills blank IP database paths with their defaults; whether one was filled.
bool EnsureIPGeoDefaults(Config* config);

}  // namespace vt::core

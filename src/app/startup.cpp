#include "app/startup.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "app/project_root.h"
#include "app/routes.h"
#include "app/static_routes.h"
#include "articleeditor/drelmo_relay.h"
#include "core/brand/brand_settings.h"
#include "core/brand/brand_texts.h"
#include "core/config/config_check.h"
#include "core/config/config_store.h"
#include "core/config/item_url_secret.h"
#include "core/config/official_brand.h"
#include "core/chrome/site_embed_store.h"
#include "db/database.h"
#include "db/migrations.h"
#include "core/i18n/catalog.h"
#include "core/i18n/locale_code.h"
#include "core/i18n/request_locale.h"
#include "core/i18n/site_language_bootstrap.h"
#include "core/session/request_context.h"
#include "core/web/cross_site.h"
#include "core/web/database_outage.h"
#include "core/web/install_check.h"
#include "core/web/listen_addr.h"
#include "core/view/template_set.h"
#include "core/web/security_headers.h"
#include "platform/base/executor.h"
#include "platform/base/format.h"
#include "platform/base/log.h"
#include "platform/base/whole_file.h"
#include "platform/base/utf8.h"
#include "platform/http/server.h"
#include "services/admin/admin_log_file.h"
#include "services/archive_index/archive_index_state.h"
#include "services/background/background_task.h"
#include "services/captcha/captcha.h"
#include "services/ipgeo/ipgeo_lookup.h"
#include "services/item_files/stale_upload_sweep.h"
#include "services/mail/daily_report_scheduler.h"
#include "services/storage/r2_policy_origins.h"
#include "services/storage/r2_settings.h"
#include "setup/install_lock_existing.h"
#include "setup/install_mode_root.h"
#include "setup/install_setup_code.h"
#include "setup/install_state.h"
#include "sitepages/custom_pages.h"
#include "sitesettings/seo_migration.h"

namespace vt {

namespace {

const char* kVersion = kReleaseVersion.data();
const char* kEdition = kReleaseEdition.data();

struct StartContext {
  std::string projectRoot;  // empty when it could not be resolved
  std::string configPath;   // absolute once the root is known
};

// Finds the project root, moves there and decides the configuration path used from now on.
StartContext prepareProcess(const std::string& configArg) {
  StartContext ctx;
  ctx.configPath = configArg;
  auto root = resolveProjectRoot(configArg);
  if (!root) {
    logf("warn: 解析项目根目录失败: %s", root.error().message.c_str());
    return ctx;
  }
  ctx.projectRoot = *root;
  SetProjectRoot(ctx.projectRoot);
  if (::chdir(ctx.projectRoot.c_str()) != 0) logf("warn: chdir: %s", std::strerror(errno));
  SetLanguageDir(std::filesystem::path(ctx.projectRoot) / "language");
  ctx.configPath = (std::filesystem::path(ctx.projectRoot) / std::filesystem::path(configArg).filename()).string();
  return ctx;
}

SiteOrigins siteOrigins() {
  auto cfg = GetConfig();
  if (!cfg) return {};
  return {cfg->app.trustForwardedHost, cfg->admin.siteURL};
}

// Each route's body cap holds before the body is read, whatever the middleware in front of it.
// The banner is logged only once the address is bound, so that a failure to bind is the last
// line and never follows a "listening" line. Returns the reason the server stopped.
std::string serveUntilStopped(http::Handler handler, const http::Router& router, const std::string& address,
                              const std::string& banner) {
  http::ServerOptions options;
  // The largest route cap: the file-host relay's chunks.
  options.bodyLimit = std::max(options.bodyLimit, kRelayChunkBodyCap);
  options.bodyLimitFor = [&router](std::string_view method, std::string_view rawPath) {
    return router.bodyLimit(method, rawPath);
  };
  // Files are served by the I/O threads themselves: their handlers wait on nothing but the local
  // disk, and no hand-off to a worker and back is faster.
  options.quickLane = isStaticFileRequest;
  options.quickLaneThreads = 0;
  // Behind a trusted proxy every client shares the proxy's address: the proxy limits them.
  if (siteOrigins().trustForwardedHost) options.connectionsPerAddress = 0;
  http::Server server(std::move(handler), std::move(options));
  if (auto st = server.listen(address); !st) fatalf("%s", st.error().message.c_str());
  logLine(banner);
  Status st = server.serve(address);
  return st ? "server stopped" : st.error().message;
}

// The file checked as it is on disk, then loaded: an invalid file is refused (the message names
// the field) before loading could fill defaults into it and write it back.
Result<std::shared_ptr<const Config>> loadCheckedConfig(const std::string& path) {
  if (auto text = readWholeFile(path); text) {
    if (auto st = CheckStartConfig(*text); !st) return std::unexpected(st.error());
  }
  return LoadConfig(path);
}

// The item-URL secret keys the public references: it must exist and persist before any page runs.
void ensureItemURLSecret() {
  auto cfg = GetConfig();
  if (cfg && !utf8::trimSpace(cfg->app.itemURLSecret).empty()) return;
  auto secret = GenerateItemURLSecret();
  if (!secret) fatalf("生成 item_url_secret 失败: %s", secret.error().message.c_str());
  auto st = UpdateAndSave([&](Config& c) -> Status {
    c.app.itemURLSecret = *secret;
    return {};
  });
  if (!st) fatalf("保存 item_url_secret 失败: %s", st.error().message.c_str());
}

std::unique_ptr<DailyReportScheduler> startDailyReportWhenEnabled(const Config& cfg) {
  if (!cfg.admin.dailyReportEnabled || !cfg.mail.enable) return nullptr;
  return std::make_unique<DailyReportScheduler>(std::chrono::seconds(5));
}

[[noreturn]] void runNormalMode(const StartContext& ctx) {
  auto cfg = loadCheckedConfig(ctx.configPath);
  if (!cfg) fatalf("加载配置失败 %s: %s", ctx.configPath.c_str(), cfg.error().message.c_str());
  ensureItemURLSecret();
  SetOfficialBrand(GetProductCode(), GetBrandURL());
  if (auto st = InitLocales(); !st) fatalf("加载语言包失败: %s", st.error().message.c_str());
  LoadSiteEmbedCache();  // an unreadable file only logs a warning: the site starts without embeds
  InstallCustomPublicPagesHook();  // before anything reads the footer links
  if (auto db = InitDB((*cfg)->database); !db) fatalf("数据库初始化失败: %s", db.error().message.c_str());
  // Mail, the mail log, AI jobs and the index sweep; joined before the process ends.
  Executor background("background", kBackgroundWorkers, kBackgroundQueueLimit);
  useBackgroundExecutor(&background);
  if (auto st = InitIPGeo("", (*cfg)->ipgeo.v4XdbPath, (*cfg)->ipgeo.v6XdbPath); !st) {
    logf("warn: ip2region 未加载（登录 IP 地点解析不可用）: %s", st.error().message.c_str());
  }
  if (auto st = EnsureSchemaMigrationsReady(); !st) logf("warn: schema migrations ready: %s", st.error().message.c_str());
  SyncR2RuntimeCache(GetDB().get(), GetConfig().get());
  MigrateSiteSEOToAppConfig(GetDB().get());
  BootstrapSiteLanguage(GetDB().get());
  StartArchiveIndexSweep();
  StartStaleUploadSweep();
  StartCaptchaPurger();
  std::unique_ptr<DailyReportScheduler> dailyReport = startDailyReportWhenEnabled(**cfg);
  if (auto st = ReloadTemplates(); !st) fatalf("模板加载失败: %s", st.error().message.c_str());
  PruneAdminLogRetention();
  std::error_code ignored;
  std::filesystem::remove(std::string(kNeedRestartPath), ignored);

  http::Router router;
  if (auto st = RegisterRoutes(router); !st) fatalf("路由注册失败: %s", st.error().message.c_str());
  if (auto st = registerInstallRoutes(router); !st) fatalf("路由注册失败: %s", st.error().message.c_str());
  if (auto st = registerStaticRoutes(router, ctx.projectRoot); !st) fatalf("路由注册失败: %s", st.error().message.c_str());

  auto current = GetConfig();
  std::string address = listenAddr(current->server.host, current->server.port);
  std::string stopped = serveUntilStopped(
      SecurityHeaders(installCheckMiddleware(
                          refuseCrossSiteRequests(
                              LocaleMiddleware(requestContextMiddleware(databaseOutageMiddleware(router.handler()))),
                              siteOrigins),
                          IsInstalled),
                      storePolicyOrigins),
      router, address, strf("Vantrel %s (%s) 监听 http://%s", kVersion, kEdition, address.c_str()));
  if (dailyReport) dailyReport->stop();
  background.stop();  // the mail already queued still goes out
  fatalf("%s", stopped.c_str());
}

[[noreturn]] void runInstallMode(const StartContext& ctx) {
  logf("System is not installed, starting install mode (%s)", kEdition);
  std::string host(kDefaultListenHost);
  int64_t port = kDefaultListenPort;
  if (auto cfg = loadCheckedConfig(ctx.configPath); !cfg) {
    logf("warn: config not ready (%s); using default listen :8002 — copy config.example.json to config.json before "
         "DB steps",
         cfg.error().message.c_str());
  } else {
    host = (*cfg)->server.host;
    port = (*cfg)->server.port;
  }
  SetOfficialBrand(GetProductCode(), GetBrandURL());

  http::Router router;
  if (auto st = registerInstallRoutes(router); !st) fatalf("路由注册失败: %s", st.error().message.c_str());
  if (auto st = router.handle("/", HandleInstallModeRoot); !st) fatalf("路由注册失败: %s", st.error().message.c_str());
  if (auto st = registerStaticRoutes(router, ctx.projectRoot); !st) fatalf("路由注册失败: %s", st.error().message.c_str());

  std::string address = listenAddr(host, port);
  if (auto code = CreateInstallSetupCode(); code) {
    logf("Setup code for the install wizard opened from another machine: %s (also in %s)", code->c_str(),
         kSetupCodePath.data());
  } else {
    logf("warn: no setup code (%s): the install wizard answers only on this machine", code.error().message.c_str());
  }
  std::string stopped = serveUntilStopped(
      SecurityHeaders(installCheckMiddleware(refuseCrossSiteRequests(router.handler(), siteOrigins), IsInstalled)),
      router, address, strf("Vantrel %s (%s) install mode → http://%s/install", kVersion, kEdition, address.c_str()));
  fatalf("%s", stopped.c_str());
}

}  // namespace

int runServer(int argc, char** argv) {
  std::string configArg = argc > 1 ? argv[1] : "config.json";
  StartContext ctx = prepareProcess(configArg);
  bool installed = IsInstalled() || EnsureInstallLockForExisting(ctx.configPath);
  SetStartedInstalled(installed);
  if (installed) runNormalMode(ctx);
  runInstallMode(ctx);
}

}  // namespace vt

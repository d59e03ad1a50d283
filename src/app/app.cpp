#include "app/app.h"

#include <chrono>
#include <filesystem>

#include "app/page_templates.h"
#include "articles/article_views.h"
#include "core/brand/brand_settings.h"
#include "core/brand/brand_texts.h"
#include "core/chrome/site_embed_store.h"
#include "core/config/config_check.h"
#include "core/config/config_store.h"
#include "core/config/item_url_secret.h"
#include "core/config/official_brand.h"
#include "core/i18n/catalog.h"
#include "core/i18n/site_language_bootstrap.h"
#include "core/settings/page_settings.h"
#include "core/view/template_set.h"
#include "db/changes/change_feed.h"
#include "db/migrations.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "platform/base/whole_file.h"
#include "services/admin/admin_log_file.h"
#include "services/archive_index/archive_index_queue.h"
#include "services/archive_index/archive_index_state.h"
#include "services/captcha/captcha.h"
#include "services/ipgeo/ipgeo_lookup.h"
#include "services/item_files/stale_upload_sweep.h"
#include "services/limits/limit_sweep.h"
#include "services/mail/daily_report_scheduler.h"
#include "services/storage/r2_settings.h"
#include "setup/install_state.h"
#include "sitepages/custom_pages.h"

namespace vt {

using namespace sitepages;
using namespace setup;
using namespace db;
using namespace services;
using namespace core;

namespace {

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

// The report reads the configuration live (a settings save replaces it while the process runs)
// and counts on the App's database.
std::unique_ptr<DailyReportScheduler> startDailyReportWhenEnabled(const Config& cfg, std::shared_ptr<Database> db,
                                                                  BackgroundCalls& calls) {
  if (!cfg.admin.dailyReportEnabled || !cfg.mail.enable) return nullptr;
  return std::make_unique<DailyReportScheduler>(std::chrono::seconds(5), std::move(db), GetConfig, calls);
}

}  // namespace

Result<std::shared_ptr<const Config>> loadCheckedConfig(const std::string& path, StartMode mode) {
  auto text = readWholeFile(path);
  if (!text) return std::unexpected(text.error());
  if (auto st = CheckStartConfig(*text, mode); !st) return std::unexpected(st.error());
  return LoadConfig(path);
}

std::unique_ptr<App> App::start(const std::string& configPath) {
  std::unique_ptr<App> app(new App());
  auto cfg = loadCheckedConfig(configPath);
  if (!cfg) fatalf("加载配置失败 %s: %s", configPath.c_str(), cfg.error().message.c_str());
  app->config_ = *cfg;
  ensureItemURLSecret();
  SetOfficialBrand(GetProductCode(), GetBrandURL());
  if (auto st = InitLocales(); !st) fatalf("加载语言包失败: %s", st.error().message.c_str());
  LoadSiteEmbedCache();            // an unreadable file only logs a warning: the site starts without embeds
  InstallCustomPublicPagesHook();  // before anything reads the footer links

  auto opened = InitDB(app->config_->database);
  if (!opened) fatalf("数据库初始化失败: %s", opened.error().message.c_str());
  app->db_ = *opened;
  app->changeFeed_ = runChangeFeed(app->db_);
  app->articleViews_ = articles::runArticleViewFlush(app->db_);
  if (auto st = InitIPGeo("", app->config_->ipgeo.v4XdbPath, app->config_->ipgeo.v6XdbPath, app->config_->app.debug);
      !st) {
    logf("warn: ip2region 未加载（登录 IP 地点解析不可用）: %s", st.error().message.c_str());
  }
  // The project root holds the configuration file.
  std::filesystem::path root = std::filesystem::path(configPath).parent_path();
  if (root.empty()) root = ".";
  if (auto st = EnsureSchemaMigrationsReady(*app->db_, root); !st) {
    logf("warn: schema migrations ready: %s", st.error().message.c_str());
  }
  // Once the outbox table is there: mail left waiting by an earlier run goes out from now on.
  app->work_ = std::make_unique<SiteWork>(app->db_, GetConfig);
  // Runs read the configuration current when they start: an administrator may save new storage
  // settings while the site runs.
  app->archiveIndex_ = makeArchiveIndexQueue(app->db_, app->work_->places(), GetConfig);
  useArchiveIndexQueue(app->archiveIndex_);
  app->db_->kept()->offPath().install([&background = app->work_->background()](db::OffPath::Work work) {
    return background.tryRun("kept value re-read", std::move(work));
  });
  SyncR2RuntimeCache(mergeR2FromDBAndConfig(*app->db_, GetConfig().get()));
  if (auto st = copyPageSettingsFromFile(*app->db_, *GetConfig()); !st) {
    logf("warn: page settings from config.json: %s", st.error().message.c_str());
  }
  BootstrapSiteLanguage(*app->db_);

  if (auto st = ReloadTemplates(); !st) fatalf("模板加载失败: %s", st.error().message.c_str());
  if (auto st = requireTemplates(pageTemplateNames()); !st) fatalf("模板检查失败: %s", st.error().message.c_str());
  PruneAdminLogRetention();
  std::error_code ignored;
  std::filesystem::remove(std::string(kNeedRestartPath), ignored);

  StartArchiveIndexSweep(app->db_, app->archiveIndex_, app->work_->background());
  app->uploadSweep_ = StartStaleUploadSweep(app->db_, app->work_->places(), GetConfig);
  app->limitSweep_ = StartLimitSweep(app->db_);
  StartCaptchaPurger();
  if (app->config_->app.captchaAnswerLog) {
    logLine(
        "warn: app.captcha_answer_log is on: every captcha's answer is written to this log (for automated "
        "browser tests; a public site keeps it off)");
  }
  SetCaptchaAnswerLog(app->config_->app.captchaAnswerLog);
  app->dailyReport_ = startDailyReportWhenEnabled(*app->config_, app->db_, app->work_->calls());
  return app;
}

App::~App() { stop(); }

void App::stop() {
  if (stopped_) return;
  stopped_ = true;
  if (dailyReport_) dailyReport_->stop();
  // A sweep in progress is not waited for: it may wait on a store for minutes, and it only logs
  // its failures once the database is closed.
  uploadSweep_.request_stop();
  limitSweep_.request_stop();
  // Runs in progress finish; queued ones are found again by the next start's sweep. The queue
  // stays installed, refusing.
  if (archiveIndex_) archiveIndex_->shutdown();
  // Mail not sent by then stays in the outbox; a late task is logged as dropped rather than started.
  if (work_) {
    // Aged kept values are read on their readers' path again from here on (the database is
    // opened before the work is made).
    db_->kept()->offPath().install({});
    work_->stop(kBackgroundDrainGrace);
  }
  // Before the change feed, which publishes the counters' change to the other processes.
  articleViews_.request_stop();
  if (articleViews_.joinable()) articleViews_.join();
  changeFeed_.request_stop();
  if (changeFeed_.joinable()) changeFeed_.join();
  logIfFailed(CloseDB(), "[app] closing the database");
  db_.reset();
}

}  // namespace vt

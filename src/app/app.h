#pragma once
// The running site's process-wide parts under one owner. start() brings them up in the order
// they depend on each other (configuration, language packs, database and schema, background
// work and mail outbox, caches, templates, sweeps and the daily report) and ends the start with a
// clear message when one fails; stop() takes them down in reverse once the server has stopped and
// its handlers have finished: the daily report, archive indexing, the mail in flight and the
// queued background work (each within a bound), the article views noted, the database last.
// Handlers reach these parts through their request context, not through the App; background work
// gets the database and the configuration source from it.
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "core/config/config.h"
#include "core/config/config_check.h"
#include "db/database.h"
#include "services/archive_index/archive_index_queue.h"
#include "services/mail/daily_report_scheduler.h"
#include "services/site_work/site_work.h"

namespace vt {

// How long the stop waits for the mails in flight, and then for queued background work, before
// cancelling or dropping the rest (mail not sent stays in the outbox).
inline constexpr std::chrono::seconds kBackgroundDrainGrace{20};

// The configuration file, checked as it is on disk before it is loaded: an invalid file is
// refused (the message names the field) before loading could fill defaults into it and write it
// back. Install mode accepts a placeholder item-URL secret, which the wizard replaces.
Result<std::shared_ptr<const core::Config>> loadCheckedConfig(const std::string& path,
                                                              core::StartMode mode = core::StartMode::Normal);

class App {
 public:
  static std::unique_ptr<App> start(const std::string& configPath);
  ~App();  // stop()
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const std::shared_ptr<db::Database>& db() const { return db_; }
  // The configuration as loaded at start; later saves are read through GetConfig().
  const std::shared_ptr<const core::Config>& startConfig() const { return config_; }
  // The background work and mail outbox the site's handlers are given.
  services::SiteWork& work() const { return *work_; }

  // Idempotent.
  void stop();

 private:
  App() = default;

  std::shared_ptr<const core::Config> config_;
  std::shared_ptr<db::Database> db_;
  std::jthread changeFeed_;    // the other processes' changes in, this one's out; asked to stop by stop()
  std::jthread articleViews_;  // writes the article views noted; its last flush runs at stop()
  std::unique_ptr<services::SiteWork> work_;  // mail, AI jobs, hub requests, the sweeps, the report
  std::shared_ptr<services::ArchiveIndexQueue> archiveIndex_;
  std::jthread uploadSweep_;  // asked to stop by stop(), joined by the destructor
  std::jthread limitSweep_;   // likewise
  std::unique_ptr<services::DailyReportScheduler> dailyReport_;
  bool stopped_ = false;
};

}  // namespace vt

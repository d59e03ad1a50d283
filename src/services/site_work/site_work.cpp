/*
 * Wires up one site's background executor, outside calls and mail outbox, and shuts them down
 * together.
 */
#include "services/site_work/site_work.h"

#include <utility>

namespace vt::services {

// calls_ takes background_ and mail_ takes calls_, so the members must stay declared in that
// order.
SiteWork::SiteWork(std::shared_ptr<db::Database> db, core::ConfigSource config, MailOutboxOptions mail,
                   BackgroundWork::Clock timerClock)
    : background_(kBackgroundWorkers, kBackgroundQueueLimit, std::move(timerClock)),
      calls_(background_),
      mail_(std::move(db), std::move(config), calls_, std::move(mail)) {}

SiteWork::~SiteWork() { stop(std::chrono::milliseconds(0)); }

void SiteWork::stop(std::chrono::milliseconds grace) {
  mail_.stop(grace);
  calls_.stop();
  background_.stop(grace);
}

}  // namespace vt::services

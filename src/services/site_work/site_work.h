#pragma once
// The work of one site that outlives its requests: the background executor and its timer, the
// places of its outside calls and their background lane, and the mail outbox. The App makes one at
// its start and stops it at its stop; handlers reach it through their route context
// (RouteContext::work()), work started by the App through a parameter. A test, or a second App in
// one process, makes its own: nothing of it is process-wide.
#include <chrono>
#include <memory>

#include "core/config/config_store.h"
#include "db/database.h"
#include "services/background/background_work.h"
#include "services/mail/mail_outbox.h"
#include "services/outside_calls/background_calls.h"
#include "services/outside_calls/outside_calls.h"

namespace vt::services {

class SiteWork {
 public:
  // Mail is sent from the outbox of `db` with the configuration `config` gives at each attempt;
  // the background timer measures by `timerClock` (unset: the steady clock).
  SiteWork(std::shared_ptr<db::Database> db, core::ConfigSource config, MailOutboxOptions mail = {},
           BackgroundWork::Clock timerClock = {});
  ~SiteWork();  // stop(0)
  SiteWork(const SiteWork&) = delete;
  SiteWork& operator=(const SiteWork&) = delete;

  BackgroundWork& background() { return background_; }
  // The places of the calls made by requests and by work with threads of its own.
  OutsideCallPlaces& places() { return *places_; }
  BackgroundCalls& calls() { return calls_; }
  MailOutbox& mail() { return mail_; }

  // In the order they depend on each other: the outbox (waiting up to `grace` for the mails in
  // flight; the rest stays in the outbox), the works still waiting for a call place (dropped,
  // counted), then the executor (its queued work gets up to `grace`, the running work is waited
  // for). Every thread started is joined. Idempotent.
  void stop(std::chrono::milliseconds grace);

 private:
  std::shared_ptr<OutsideCallPlaces> places_ = OutsideCallPlaces::make();
  BackgroundWork background_;
  BackgroundCalls calls_;
  MailOutbox mail_;
};

}  // namespace vt::services

/*
 * Sends mail from memory, with a shared object per mail that background tasks pass along.
 * queueMail admits a mail against a process-wide count, attemptMail asks for an outside call, and
 * a failure that may pass schedules attemptMail again after a pause. The closures own the mail, so
 * when the last one goes, its destructor settles what is unfinished. Each admitted mail ends in
 * finish, which gives its place back.
 */
#include "services/mail/mail_queue.h"

#include <atomic>

#include "platform/base/format.h"
#include "platform/base/log.h"
#include "services/background/background_task.h"
#include "services/mail/send_mail.h"
#include "services/outside_calls/outside_calls.h"

namespace vt::services {

using namespace vt::core;
using namespace vt::net;

namespace {

std::atomic<std::size_t> pendingMails{0};

// One mail until it is sent or given up. Its attempts run one after the other, never at once.
class QueuedMail {
 public:
  QueuedMail(std::shared_ptr<const Config> config, OutgoingMail mail, MailOutcome outcome)
      : config_(std::move(config)), mail_(std::move(mail)), outcome_(std::move(outcome)) {}
  // The last task holding an unfinished mail was dropped (refused, or the process stopping).
  ~QueuedMail() {
    // Without this a dropped task would keep its place in pendingMails and its outcome would not
    // be called.
    if (!finished_) finish(fail("dropped before it was sent"));
  }
  QueuedMail(const QueuedMail&) = delete;
  QueuedMail& operator=(const QueuedMail&) = delete;

  std::string label() const {
    return strf("[Mail] %s to=%s related_id=%lld", oneLine(mail_.mailType).c_str(), oneLine(mail_.to).c_str(),
                static_cast<long long>(mail_.relatedID));
  }

  // Sends once; whether another attempt follows: the failure may pass, and one is left.
  bool sendOnce(const Result<CallContext>& call) {
    ++attempts_;
    last_ = SendMailHTML(call, *config_, mail_.to, mail_.subject, mail_.html, mail_.mailType, mail_.relatedID);
    // The first failure leaves attempts_ at 1 and allows a retry; the tenth makes it 10, above the
    // nine pauses, and ends the mail.
    const bool again = !last_ && last_.error().kind == ErrorKind::Unavailable && attempts_ <= kMailRetryPauses.size();
    if (!again) finish(last_);
    return again;
  }
  // Only for use after sendOnce returned true: attempts_ is then 1 to 9, and 1 picks the first
  // pause, 5 seconds.
  std::chrono::seconds nextPause() const { return kMailRetryPauses[attempts_ - 1]; }
  const Status& lastAttempt() const { return last_; }

  void finish(const Status& outcome) {
    // Set before the outcome runs, so the destructor does not finish the mail a second time.
    finished_ = true;
    --pendingMails;
    if (!outcome) {
      logf("%s given up, attempts %zu: %s", label().c_str(), attempts_, outcome.error().message.c_str());
    }
    if (outcome_) outcome_(outcome);
  }

 private:
  const std::shared_ptr<const Config> config_;
  const OutgoingMail mail_;
  const MailOutcome outcome_;
  std::size_t attempts_ = 0;
  Status last_;
  bool finished_ = false;
};

void attemptMail(const std::shared_ptr<QueuedMail>& mail) {
  const bool queued = runOutsideCallInBackground(
      OutsideService::Mail, kMailCallTimeout, mail->label(), [mail](Result<CallContext> call) {
        if (!mail->sendOnce(call)) return;
        if (!runInBackgroundAfter(mail->nextPause(), mail->label(), [mail] { attemptMail(mail); })) {
          // The retry could not be scheduled, so the mail ends with the failure of the attempt
          // just made.
          mail->finish(mail->lastAttempt());
        }
      });
  if (!queued) mail->finish(fail("too many outside calls waiting"));
}

}  // namespace

void queueMail(std::shared_ptr<const Config> config, OutgoingMail mail, MailOutcome outcome) {
  // Adding before the test keeps two threads from both taking the last place. fetch_add gives the
  // earlier count: 199 is admitted, 200 is refused and its addition undone.
  if (pendingMails.fetch_add(1) >= kMailQueueLimit) {
    --pendingMails;
    logf("[Mail] %s to=%s related_id=%lld refused: %zu mails wait already", oneLine(mail.mailType).c_str(),
         oneLine(mail.to).c_str(), static_cast<long long>(mail.relatedID), kMailQueueLimit);
    if (outcome) outcome(fail("mail queue full"));
    return;
  }
  attemptMail(std::make_shared<QueuedMail>(std::move(config), std::move(mail), std::move(outcome)));
}

std::size_t mailsPending() { return pendingMails.load(); }

}  // namespace vt::services

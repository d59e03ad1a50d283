/*
 * Keeps outgoing mail in a database table until it is sent, with one runner thread that decides
 * when to look and background calls that do the sending. Each round of the runner stores the mails
 * held in memory, makes room if mail was added, then starts sends until the places are full or
 * nothing is due. A send claims a row, calls the mail server, settles the row and wakes the
 * runner. mu_ guards the flags, the count of sends and the held mails, outcomesMu_ the callbacks
 * by row id; where both are held, outcomesMu_ is taken first.
 */
#include "services/mail/mail_outbox.h"

#include <unistd.h>

#include <algorithm>

#include "db/transaction.h"
#include "platform/base/format.h"
#include "platform/base/log.h"
#include "platform/base/random_source.h"

namespace vt::services {

using namespace vt::core;
using namespace vt::db;
using namespace vt::net;
using namespace std::chrono;

namespace {

// Mails given up in one round when the outbox is over its bounds; the rest in the next rounds.
constexpr int64_t kGiveUpPerRound = 1000;

// The buffer starts zeroed and its last byte is kept back, so a cut-off host name still ends in
// NUL. The random token tells apart two outboxes with the same host and process id, as after a
// restart that reuses the id; without a token the name ends in the bare colon.
std::string ownerName() {
  char host[64] = {};
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  auto token = RandomToken(6);
  return strf("%.40s:%d:%s", host, static_cast<int>(::getpid()), token ? token->c_str() : "");
}

// At least 1 ms, even for a mail already overdue, and at most atMost: with now 10000 and atMost
// 5000, due 12000 gives 2000 and due 60000 gives 5000.
milliseconds untilDue(int64_t dueMs, int64_t nowMs, milliseconds atMost) {
  return std::min(milliseconds(std::max<int64_t>(dueMs - nowMs, 1)), atMost);
}

stores::NewOutboxMail rowOf(const OutgoingMail& mail) {
  return {mail.to, mail.subject, mail.html, mail.mailType, mail.relatedID, mail.guardsAccount};
}

// A mail given up to make room, and the bound it was given up for.
struct GivenUp {
  stores::OutboxMailName mail;
  std::string why;
};

// In a transaction: locks and removes the mails that bring `load` within the bounds, at most
// kGiveUpPerRound: the oldest beyond the mails, then the largest beyond the bytes that remain.
Result<std::vector<GivenUp>> giveUpForRoom(SqlRunner& tx, const stores::OutboxLoad& load,
                                           const MailOutboxOptions& options, int64_t nowMs) {
  std::vector<GivenUp> givenUp;
  std::vector<int64_t> ids;
  int64_t freed = 0;
  // No row is removed until the end, so the second query can return a mail the first one already
  // took. Counting it twice would overstate the bytes freed and stop the second pass too early.
  auto take = [&](const stores::OutboxMailName& mail, const std::string& why) {
    if (std::find(ids.begin(), ids.end(), mail.id) != ids.end()) return;
    givenUp.push_back({mail, why});
    ids.push_back(mail.id);
    freed += mail.sizeBytes;
  };
  // With a bound of 100000, a load of 100250 asks for 250 mails and a load of 102500 for 1000,
  // leaving 1500 to later rounds.
  if (const int64_t extra = load.mails - options.maxMails; extra > 0) {
    auto oldest =
        stores::lockOutboxMailsForRoom(tx, stores::RoomOrder::OldestFirst, std::min(extra, kGiveUpPerRound), nowMs);
    if (!oldest) return std::unexpected(oldest.error());
    const std::string why = strf("more than %lld mails wait in the outbox", static_cast<long long>(options.maxMails));
    for (const stores::OutboxMailName& mail : *oldest) take(mail, why);
  }
  // The bytes of the oldest mails just taken count as freed, so the largest are touched only for
  // what is still over.
  if (load.bytes - freed > options.maxBytes) {
    auto largest = stores::lockOutboxMailsForRoom(tx, stores::RoomOrder::LargestFirst, kGiveUpPerRound, nowMs);
    if (!largest) return std::unexpected(largest.error());
    const std::string why =
        strf("more than %lld bytes of mail wait in the outbox", static_cast<long long>(options.maxBytes));
    for (const stores::OutboxMailName& mail : *largest) {
      // Stops at the first mail that brings the bytes within the bound: 600 over with sizes 500,
      // 400 and 300 takes two. ids holds both passes, so the round's limit covers them together.
      if (load.bytes - freed <= options.maxBytes || static_cast<int64_t>(ids.size()) >= kGiveUpPerRound) break;
      take(mail, why);
    }
  }
  if (auto removed = stores::removeOutboxMails(tx, ids); !removed) return std::unexpected(removed.error());
  return givenUp;
}

}  // namespace

std::string mailLabel(std::string_view mailType, std::string_view to, int64_t relatedID) {
  return strf("[Mail] %s to=%s related_id=%lld", oneLine(mailType).c_str(), oneLine(to).c_str(),
              static_cast<long long>(relatedID));
}

// startSend adds one to inFlight_ before it makes a Flight, and the destructor takes it back. The
// work's closure shares the Flight, so the count comes down whether the work ran or was dropped
// unrun.
class MailOutbox::Flight {
 public:
  explicit Flight(MailOutbox& outbox) : outbox_(outbox) {}
  ~Flight() {
    {
      std::lock_guard lock(outbox_.mu_);
      --outbox_.inFlight_;
      // A send that found nothing due wakes nobody: the next look is the runner's own.
      if (claimed) outbox_.wake_ = true;
    }
    outbox_.woken_.notify_one();
    outbox_.landed_.notify_all();
  }
  Flight(const Flight&) = delete;
  Flight& operator=(const Flight&) = delete;

  bool claimed = false;

 private:
  MailOutbox& outbox_;
};

// The runner starts in the last initializer, and runner_ is the last member declared, so the
// thread finds every other member built.
MailOutbox::MailOutbox(std::shared_ptr<Database> db, ConfigSource config, BackgroundCalls& calls,
                       MailOutboxOptions options)
    : db_(std::move(db)),
      config_(std::move(config)),
      calls_(calls),
      options_(std::move(options)),
      owner_(ownerName()),
      runner_(&MailOutbox::run, this) {}

MailOutbox::~MailOutbox() {
  stop(milliseconds(0));
  // Every send's work is run or dropped by now or soon: the calls were cancelled, and a send
  // that has not started finds the outbox stopping.
  std::unique_lock lock(mu_);
  // The sends use this object through a plain pointer, so its members must outlast them. Unlike
  // the waits in stop, this one has no time limit.
  landed_.wait(lock, [this] { return inFlight_ == 0; });
}

void MailOutbox::queue(OutgoingMail mail, MailOutcome outcome) {
  bool stopping = false, behindHeld = false;
  {
    // Only the flags are read under mu_; the insert and the outcome run without it, so a slow
    // database does not block the other users of the lock.
    std::lock_guard lock(mu_);
    stopping = stopping_;
    behindHeld = !held_.empty();
  }
  if (stopping) {
    logInFull(mailLabel(mail.mailType, mail.to, mail.relatedID) + " dropped: mail is stopping");
    if (outcome) outcome(fail("mail is stopping"));
    return;
  }
  // Behind mails held already, so that they are stored in the order they came.
  if (behindHeld) return hold(std::move(mail), std::move(outcome), "mails are held already");
  // Once the row exists, a send may claim it, finish it and look for its outcome before this
  // thread has the id. Holding the lock across the insert makes finish wait until the outcome is
  // entered.
  std::unique_lock outcomes(outcomesMu_, std::defer_lock);
  if (outcome) outcomes.lock();
  auto stored = stores::insertOutboxMail(*db_, rowOf(mail), options_.clockMs());
  if (!stored) {
    // Released first because hold may call the outcome at once, and an outcome that queues another
    // mail would need this same mutex.
    if (outcome) outcomes.unlock();
    return hold(std::move(mail), std::move(outcome), stored.error().message);
  }
  if (outcome) outcomes_.emplace(*stored, std::move(outcome));
  {
    std::lock_guard lock(mu_);
    // added_ makes the next round measure the bounds. wake_ is what the runner's wait tests, so
    // the wake-up is kept even when the runner is busy and misses the notify.
    added_ = true;
    wake_ = true;
  }
  woken_.notify_one();
}

void MailOutbox::hold(OutgoingMail mail, MailOutcome outcome, const std::string& why) {
  std::unique_lock lock(mu_);
  if (held_.size() >= kMailHeldLimit) {
    lock.unlock();
    logInFull(mailLabel(mail.mailType, mail.to, mail.relatedID) +
              strf(" dropped: the database cannot take mail (%s) and %zu mails are held already", why.c_str(),
                   kMailHeldLimit));
    if (outcome) outcome(fail("mail held already to its limit"));
    return;
  }
  // Logged for the first mail of an outage only; the ones behind it join silently.
  if (held_.empty()) {
    logf("[Mail] the database cannot take mail (%s): mails are held in memory until it can", why.c_str());
  }
  held_.push_back({std::move(mail), std::move(outcome)});
}

void MailOutbox::wake() {
  {
    std::lock_guard lock(mu_);
    wake_ = true;
  }
  woken_.notify_one();
}

std::size_t MailOutbox::held() const {
  std::lock_guard lock(mu_);
  return held_.size();
}

void MailOutbox::run() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    // Cleared before the look, so a wake that comes during it stays set and ends the wait at once.
    // Cleared afterwards, it would be lost until the pause ran out.
    wake_ = false;
    lock.unlock();
    const milliseconds pause = lookAround();
    lock.lock();
    woken_.wait_for(lock, pause, [this] { return wake_ || stopping_; });
  }
}

// While a held mail cannot be stored the rest of the round is skipped, as it needs the same
// database. Storing comes before measuring, so the bounds count the mails just stored.
milliseconds MailOutbox::lookAround() {
  if (!storeHeld()) return options_.lookAgain;
  makeRoom();
  return fillPlaces();
}

bool MailOutbox::storeHeld() {
  std::size_t stored = 0;
  for (;;) {
    // Only this thread takes mails out of the holding area (the runner, or the stop once the
    // runner ended): the first stays there until it is stored.
    OutgoingMail next;
    {
      std::lock_guard lock(mu_);
      if (held_.empty()) break;
      // Copied, not moved: if the insert fails, the mail is still whole at the front for the next
      // try. mu_ is free during the insert, and queue only adds at the back, so the front stays
      // the same mail.
      next = held_.front().mail;
    }
    std::lock_guard outcomes(outcomesMu_);
    auto id = stores::insertOutboxMail(*db_, rowOf(next), options_.clockMs());
    if (!id) return false;
    MailOutcome outcome;
    {
      std::lock_guard lock(mu_);
      outcome = std::move(held_.front().outcome);
      held_.pop_front();
    }
    if (outcome) outcomes_.emplace(*id, std::move(outcome));
    ++stored;
  }
  if (stored > 0) {
    logf("[Mail] %zu mails held while the database could not take them are in the outbox", stored);
    std::lock_guard lock(mu_);
    added_ = true;
  }
  return true;
}

void MailOutbox::makeRoom() {
  {
    std::lock_guard lock(mu_);
    if (!added_) return;
    // Cleared before the load is read, so a mail stored during the measuring sets it again and
    // gets its own check.
    added_ = false;
  }
  auto load = stores::outboxLoad(*db_);
  std::vector<GivenUp> givenUp;
  Status done = load ? Status{} : Status(std::unexpected(load.error()));
  auto over = [this](int64_t mails, int64_t bytes) { return mails > options_.maxMails || bytes > options_.maxBytes; };
  bool stillOver = false;
  if (load && over(load->mails, load->bytes)) {
    done = withTransaction(*db_, [&](Transaction& tx) -> Status {
      auto removed = giveUpForRoom(tx, *load, options_, options_.clockMs());
      if (!removed) return std::unexpected(removed.error());
      givenUp = std::move(*removed);
      return {};
    });
    if (!done) givenUp.clear();  // rolled back: nothing was given up
    int64_t freed = 0;
    for (const GivenUp& g : givenUp) freed += g.mail.sizeBytes;
    // Reckoned from the load read above less what was removed: 102500 mails less 1000 is still
    // over 100000, so the next round goes on.
    stillOver = over(load->mails - static_cast<int64_t>(givenUp.size()), load->bytes - freed);
  }
  noteReachable(done);
  // Logged and reported only after the transaction ended, so no outcome tells of a removal that
  // was rolled back. finish passes over mails whose outcome this process does not hold.
  for (const GivenUp& g : givenUp) {
    logInFull(mailLabel(g.mail.mailType, g.mail.to, g.mail.relatedID) + " given up: " + g.why);
    finish(g.mail.id, fail(g.why));
  }
  // Measured again in the next round after a failure, and while the outbox stays over a bound:
  // more than a round's worth, or mail being sent, which may be given up once its claim is given
  // back (mail that guards an account only keeps a round measuring).
  std::lock_guard lock(mu_);
  if (!done || stillOver) added_ = true;
}

// Starts one send per pass. A send just started may not have claimed its mail yet, so the next
// pass can see the same mail as due and start a second send, which then may find nothing to claim.
milliseconds MailOutbox::fillPlaces() {
  for (;;) {
    {
      std::lock_guard lock(mu_);
      if (stopping_ || inFlight_ >= kMailSendsAtOnce) return options_.lookAgain;
    }
    auto next = stores::nextOutboxAttemptAt(*db_);
    noteReachable(next ? Status{} : Status(std::unexpected(next.error())));
    if (!next || !*next) return options_.lookAgain;
    const int64_t now = options_.clockMs();
    if (**next > now) return untilDue(**next, now, options_.lookAgain);
    if (!startSend()) return options_.lookAgain;
  }
}

bool MailOutbox::startSend() {
  {
    std::lock_guard lock(mu_);
    ++inFlight_;
  }
  // If the call is refused, the last reference to the Flight goes with the closure and this
  // function, and the count is corrected without further code.
  auto flight = std::make_shared<Flight>(*this);
  return calls_.run(OutsideService::Mail, kMailCallTimeout, "[Mail] outbox",
                    [this, flight](Result<CallContext> call) { sendDue(call, *flight); });
}

void MailOutbox::sendDue(const Result<CallContext>& call, Flight& flight) {
  {
    std::lock_guard lock(mu_);
    // Leaves the mail unclaimed, so it stays due for the next start or another process.
    if (stopping_) return;
  }
  if (!call) return;
  const int64_t now = options_.clockMs();
  // The counter gives each claim its own token, such as "#1" then "#2" after the owner's name, so
  // a late settle cannot pass for the holder of a newer claim. It is atomic because sends run side
  // by side.
  const std::string token = owner_ + "#" + std::to_string(++claims_);
  const int64_t leaseEnds = now + duration_cast<milliseconds>(kMailClaimLease).count();
  auto claimed = stores::claimDueOutboxMail(*db_, token, now, leaseEnds);
  noteReachable(claimed ? Status{} : Status(std::unexpected(claimed.error())));
  if (!claimed || !*claimed) return;
  flight.claimed = true;

  // The call works on a copy whose cancel flag is the outbox's own, so one store in stop reaches
  // all sends under way.
  CallContext cancellable = *call;
  cancellable.cancelled = cancel_;
  auto config = config_();
  const stores::NewOutboxMail& m = (*claimed)->mail;
  Status sent = config ? SendMailHTML(cancellable, *config, m.to, m.subject, m.html, m.mailType, m.relatedID)
                       : Status(failUnavailable("no configuration loaded"));
  settle(**claimed, token, sent);
}

void MailOutbox::settle(const stores::OutboxMail& claimed, const std::string& token, const Status& sent) {
  enum class Next { Sent, Again, Released, GivenUp };
  const auto attempts = static_cast<std::size_t>(claimed.attempts) + 1;
  // The order matters: a mail that went out is removed even if the stop cancelled meanwhile, and a
  // cancelled call is not judged by its error. Failed attempt 1 waits 5 seconds and attempt 9
  // waits 8 hours; attempt 10 exceeds the nine pauses and is given up.
  const Next next = sent              ? Next::Sent
                    : cancel_->load() ? Next::Released
                    : sent.error().kind == ErrorKind::Unavailable && attempts <= kMailRetryPauses.size()
                        ? Next::Again
                        : Next::GivenUp;
  const std::string label = mailLabel(claimed.mail.mailType, claimed.mail.to, claimed.mail.relatedID);
  Result<bool> settled = false;
  switch (next) {
    case Next::Sent:
    case Next::GivenUp:
      settled = stores::removeClaimedOutboxMail(*db_, claimed.id, token);
      break;
    case Next::Again:
      settled = stores::rescheduleClaimedOutboxMail(
          *db_, claimed.id, token, static_cast<int64_t>(attempts),
          options_.clockMs() + duration_cast<milliseconds>(kMailRetryPauses[attempts - 1]).count());
      break;
    case Next::Released:  // stopped in the middle of the call: due again at once, for whoever runs next
      settled = stores::rescheduleClaimedOutboxMail(*db_, claimed.id, token, claimed.attempts, options_.clockMs());
      break;
  }
  if (next == Next::GivenUp) {
    logInFull(label + strf(" given up, attempts %zu: %s", attempts, sent.error().message.c_str()));
  }
  if (!settled) {
    logf("%s %s, but the outbox could not record it (%s): it is due again once its claim runs out", label.c_str(),
         sent ? "sent" : "not sent", settled.error().message.c_str());
  } else if (next == Next::Sent && !*settled) {
    logf("%s sent after its claim ran out: another process may send it again", label.c_str());
  }
  // A sent mail is reported even if its row could not be removed; should it go out again, finish
  // finds no outcome left, so the callback runs once. A mail given up is reported only when this
  // claim removed it, since otherwise the row may still be sent.
  if (next == Next::Sent || (next == Next::GivenUp && settled && *settled)) finish(claimed.id, sent);
}

void MailOutbox::finish(int64_t id, const Status& outcome) {
  MailOutcome call;
  {
    std::lock_guard lock(outcomesMu_);
    auto it = outcomes_.find(id);
    if (it == outcomes_.end()) return;
    // Taken out of the map under the lock but called after it is released, so the callback may
    // itself queue mail.
    call = std::move(it->second);
    outcomes_.erase(it);
  }
  call(outcome);
}

// Logs changes only: two failures and then a success make two lines.
void MailOutbox::noteReachable(const Status& read) {
  std::lock_guard lock(mu_);
  if (read && unreachable_) {
    unreachable_ = false;
    logLine("[Mail] the outbox can be read again");
  } else if (!read && !unreachable_) {
    unreachable_ = true;
    logf("[Mail] the outbox cannot be read: %s", read.error().message.c_str());
  }
}

void MailOutbox::stop(milliseconds grace) {
  {
    std::lock_guard lock(mu_);
    if (stopping_) return;
    stopping_ = true;
  }
  woken_.notify_one();
  // With the runner gone no new send starts, and storeHeld below is the only code taking mails
  // from held_.
  runner_.join();
  {
    std::unique_lock lock(mu_);
    // The sends get the grace to end by themselves, then are cancelled and given kMailCancelWait
    // to record their release.
    if (!landed_.wait_for(lock, grace, [this] { return inFlight_ == 0; })) {
      cancel_->store(true);
      landed_.wait_for(lock, kMailCancelWait, [this] { return inFlight_ == 0; });
    }
    if (inFlight_ > 0) {
      logf("[Mail] %zu mails still in flight at stop: they are due again once their claims run out", inFlight_);
    }
  }
  storeHeld();
  std::deque<Held> lost;
  {
    std::lock_guard lock(mu_);
    // Swapped out so that the outcomes run without mu_.
    lost.swap(held_);
  }
  for (Held& h : lost) {
    logInFull(mailLabel(h.mail.mailType, h.mail.to, h.mail.relatedID) +
              " lost at stop: the database could not take it");
    if (h.outcome) h.outcome(fail("the database could not take the mail"));
  }
  if (auto load = stores::outboxLoad(*db_); load && load->mails > 0) {
    logf("[Mail] %lld mails (%lld bytes) wait in the outbox at stop", static_cast<long long>(load->mails),
         static_cast<long long>(load->bytes));
  }
}

}  // namespace vt::services

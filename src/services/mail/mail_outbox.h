#pragma once
// The notices and reports the site mails. A mail is stored in the outbox table (vt_mail_outbox),
// which the processes of the site share, and survives a stop, a crash and an outage of the mail
// server. Each process sends the mails that are due, one process per mail at a time: it claims
// a mail for a lease, sends it with SendMailHTML (which records the attempt in the mail log),
// and removes it only once the server accepted it. After a failure the server may get over (no
// connection, a dropped or timed-out one, a 4xx reply) the mail is due again after a growing
// pause; a mail that is not sent in the end is named in the process log with the reason.
//
// A crash (or a lost database) between the server's acceptance and the removal leaves the mail
// claimed: it is sent again once the claim runs out, so a mail may go out twice, never not at all.
//
// The outbox is bounded by mails and by bytes. Beyond either bound the outbox makes room, naming
// each mail it gives up in the log: beyond the mails, the oldest first (the stalest, nearest to
// being given up by their own retries); beyond the bytes, the largest first (the fewest mails for
// the room, and the largest are the mails one member can make by the hour; of equal sizes the
// newest). A mail that guards an account is never given up to make room, whatever its age or size.
//
// When the database cannot take a mail, it is held in memory (at most kMailHeldLimit) and stored
// as soon as the database is back; the log says when mails are held and when they are stored.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "core/config/config_store.h"
#include "db/database.h"
#include "platform/base/error.h"
#include "platform/net/call_context.h"
#include "services/mail/send_mail.h"
#include "services/outside_calls/background_calls.h"
#include "stores/mail_outbox/mail_outbox_rows.h"

namespace vt::services {

struct OutgoingMail {
  std::string to;
  std::string subject;
  std::string html;
  std::string mailType;  // as the mail log records it
  int64_t relatedID = 0;
  // An alert that guards an account (the administrator's sign-in alert): never given up to make
  // room for other mail.
  bool guardsAccount = false;
};

// The pauses before the second, third ... attempt; after the last one fails the mail is given up
// (about 16 hours after the first).
inline constexpr std::array<std::chrono::seconds, 9> kMailRetryPauses{
    std::chrono::seconds(5),  std::chrono::seconds(30), std::chrono::minutes(2),
    std::chrono::minutes(10), std::chrono::minutes(30), std::chrono::hours(1),
    std::chrono::hours(2),    std::chrono::hours(4),    std::chrono::hours(8)};
// Mails waiting in the outbox beyond which the oldest are given up, each named in the log: days
// of notices of a busy site.
inline constexpr int64_t kMailOutboxMaxMails = 100000;
// Bytes of mail waiting beyond which the largest are given up, each named in the log: a ticket
// notice carries up to about 84 KB, so 100,000 of them alone would be 8 GB of database.
inline constexpr int64_t kMailOutboxMaxBytes = int64_t{512} << 20;
// Mails held in memory while the database cannot take them; a mail beyond them is dropped, named.
inline constexpr std::size_t kMailHeldLimit = 1000;
// A claim outlasts the call it is made for (the call ends by its deadline), so a mail changes
// hands only when the process that claimed it is gone or stuck past its deadline.
inline constexpr std::chrono::seconds kMailClaimLease = kMailCallTimeout + std::chrono::seconds(30);
// Mails one process sends at once: the mail server's background places.
inline constexpr std::size_t kMailSendsAtOnce = 2;
// How long a stop waits for the mails whose calls it cancelled.
inline constexpr std::chrono::seconds kMailCancelWait{10};

// What became of a mail this process queued and settled: success once sent, else the failure it
// was given up on. Not called when the mail was still waiting at the stop, or another process
// settled it.
using MailOutcome = std::function<void(const Status&)>;

struct MailOutboxOptions {
  // Unix milliseconds: when a mail is due, and when a claim runs out.
  std::function<int64_t()> clockMs = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  int64_t maxMails = kMailOutboxMaxMails;
  int64_t maxBytes = kMailOutboxMaxBytes;
  // How often the outbox is read when nothing woke it: mails of other processes whose claims ran
  // out, a database that was unreachable.
  std::chrono::milliseconds lookAgain = std::chrono::seconds(5);
};

class MailOutbox {
 public:
  // Sends with the configuration `config` gives at each attempt, on the mail server's places of
  // `calls`, from the outbox of `db`.
  MailOutbox(std::shared_ptr<db::Database> db, core::ConfigSource config, BackgroundCalls& calls,
             MailOutboxOptions options = {});
  ~MailOutbox();  // stop(0), then waits for every send it started
  MailOutbox(const MailOutbox&) = delete;
  MailOutbox& operator=(const MailOutbox&) = delete;

  // Stores the mail, due at once (or holds it while the database cannot take it) and returns.
  // outcome, when given, is called once this process settled the mail, on a background worker.
  void queue(OutgoingMail mail, MailOutcome outcome = {});
  // Reads the outbox now (the clock moved, or another process queued mail).
  void wake();
  // Mails held in memory, waiting for the database.
  std::size_t held() const;

  // Takes no more mail; waits up to `grace` for the mails being sent, then cancels their calls
  // (a cancelled mail is due again at once, its attempt not counted). What waits stays in the
  // outbox for the next start or another process; mails still held in memory are named as lost.
  // Idempotent.
  void stop(std::chrono::milliseconds grace);

 private:
  struct Held {
    OutgoingMail mail;
    MailOutcome outcome;
  };
  // Counts a send from its start until its work is gone (run or dropped).
  class Flight;

  void run();
  std::chrono::milliseconds lookAround();
  bool storeHeld();
  void makeRoom();
  std::chrono::milliseconds fillPlaces();
  bool startSend();
  void sendDue(const Result<net::CallContext>& call, Flight& flight);
  void settle(const stores::OutboxMail& claimed, const std::string& token, const Status& sent);
  void hold(OutgoingMail mail, MailOutcome outcome, const std::string& why);
  void noteReachable(const Status& read);
  void finish(int64_t id, const Status& outcome);

  const std::shared_ptr<db::Database> db_;
  const core::ConfigSource config_;
  BackgroundCalls& calls_;
  const MailOutboxOptions options_;
  const std::string owner_;  // this outbox's name in its claims
  const std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
  std::atomic<uint64_t> claims_{0};

  mutable std::mutex mu_;
  std::condition_variable woken_;   // the runner: mail queued, a send ended, the stop
  std::condition_variable landed_;  // the stop: a send ended
  bool wake_ = false;
  bool stopping_ = false;
  bool unreachable_ = false;  // the last read failed (logged once)
  bool added_ = true;         // mails stored since the bounds were last checked (an earlier run's at the start)
  std::size_t inFlight_ = 0;
  std::deque<Held> held_;

  // The outcomes of the mails this process stored, by id; held while a mail is stored, so that
  // the send settling it finds its outcome.
  std::mutex outcomesMu_;
  std::unordered_map<int64_t, MailOutcome> outcomes_;

  std::thread runner_;
};

// "[Mail] <type> to=<to> related_id=<id>", as the process log names a mail.
std::string mailLabel(std::string_view mailType, std::string_view to, int64_t relatedID);

}  // namespace vt::services

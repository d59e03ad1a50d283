#pragma once
// The notices and reports the site mails in the background. Each mail waits for one of the mail
// server's places, goes out with SendMailHTML (which records the attempt in the mail log), and
// after a failure the server may get over (no connection, a dropped one, a time-out, a 4xx
// reply) is tried again after growing pauses. A mail that is not sent in the end is named in the
// process log with the reason, whatever the reason: none is dropped silently. The queue lives in
// memory, so a stop leaves the mails still waiting unsent (the stop logs how many).
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/config/config.h"
#include "platform/base/error.h"

namespace vt::services {

struct OutgoingMail {
  std::string to;
  std::string subject;
  std::string html;
  std::string mailType;  // as the mail log records it
  int64_t relatedID = 0;
};

// The pauses before the second, third ... attempt; after the last one fails the mail is given up
// (about 16 hours after the first).
inline constexpr std::array<std::chrono::seconds, 9> kMailRetryPauses{
    std::chrono::seconds(5),  std::chrono::seconds(30), std::chrono::minutes(2),
    std::chrono::minutes(10), std::chrono::minutes(30), std::chrono::hours(1),
    std::chrono::hours(2),    std::chrono::hours(4),    std::chrono::hours(8)};
// Mails queued and not yet sent or given up; a mail beyond them is refused (and logged).
inline constexpr std::size_t kMailQueueLimit = 200;

// What became of a mail in the end: success once sent, else the failure it was given up on.
using MailOutcome = std::function<void(const Status&)>;

// Queues the mail, to go out with the mail settings of config. Returns at once; outcome, when
// given, is called once, on a background worker (at once when the queue refuses the mail).
void queueMail(std::shared_ptr<const core::Config> config, OutgoingMail mail, MailOutcome outcome = {});

// Mails queued and not yet sent or given up.
std::size_t mailsPending();

}  // namespace vt::services

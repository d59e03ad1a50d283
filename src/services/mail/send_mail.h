#pragma once
// The one way the system sends mail: one HTML mail to one address with the mail settings of the
// configuration the caller passes, every real attempt recorded in the mail log.
#include <chrono>
#include <cstdint>
#include <string_view>

#include "core/config/config.h"
#include "platform/base/error.h"
#include "platform/net/call_context.h"

namespace vt::services {

// One mail's call to the server: the connection and the whole conversation.
inline constexpr std::chrono::seconds kMailCallTimeout{150};

// Success without sending (and without a log record) when mail is switched off or smtp_host or
// from_email is empty; callers that must know whether mail really goes out ask
// mailSendingEnabled first. Blocks for the whole conversation: callers run it in a background
// task with the mail server's call, never in a request's, most through the mail outbox
// (mail_outbox.h), which tries a mail again after a failure the server may get over.
Status SendMailHTML(const Result<net::CallContext>& call, const core::Config& config, std::string_view to,
                    std::string_view subject, std::string_view html, std::string_view mailType, int64_t relatedID);

// The text on one line (line breaks as spaces), as an address or type is shown in the process log
// whatever it holds.
std::string oneLine(std::string_view text);

// The conversation for one cleaned subject with explicit settings; no log record.
Status deliverMailHTML(const net::CallContext& call, const core::MailConfig& mail, std::string_view to,
                       std::string_view subject, std::string_view html);

}  // namespace vt::services

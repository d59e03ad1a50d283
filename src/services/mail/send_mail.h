#pragma once
// The one way the system sends mail: one HTML mail to one address with the mail settings of the
// configuration the caller passes, every real attempt recorded in the mail log.
#include <cstdint>
#include <string_view>

#include "core/config/config.h"
#include "platform/base/error.h"

namespace vt::services {

// Success without sending (and without a log record) when mail is switched off or smtp_host or
// from_email is empty; callers that must know whether mail really
// goes out ask mailSendingEnabled first. Blocks for the whole conversation: callers run it in a
// task of their own, never in a request's.
Status SendMailHTML(const core::Config& config, std::string_view to, std::string_view subject, std::string_view html,
                    std::string_view mailType, int64_t relatedID);

// The conversation for one cleaned subject with explicit settings; no log record.
Status deliverMailHTML(const core::MailConfig& mail, std::string_view to, std::string_view subject,
                       std::string_view html);

}  // namespace vt::services

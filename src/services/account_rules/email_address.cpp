/*
 * Tests the size before the pattern, which is compiled on the first call and then reused.
 */
#include "services/account_rules/email_address.h"

#include <re2/re2.h>

namespace vt::services {

bool registerEmailOK(std::string_view email) {
  static const RE2 re(R"(^[a-zA-Z0-9._%+\-]+@[a-zA-Z0-9.\-]+\.[a-zA-Z]{2,}$)");
  return !email.empty() && email.size() <= 128 && RE2::FullMatch(email, re);
}

}  // namespace vt::services

/*
 * Keeps the named accounts of a thread as a chain: a new one becomes current and its destructor
 * restores the outer one, so they must end in reverse order.
 */
#include "core/session/named_account.h"

namespace vt::core {

namespace {
thread_local NamedAccount* namedOnThisThread = nullptr;
}  // namespace

NamedAccount::NamedAccount(int64_t id) : id_(id), outer_(namedOnThisThread) {
  if (id_ > 0) namedOnThisThread = this;
}

NamedAccount::~NamedAccount() {
  if (id_ > 0) namedOnThisThread = outer_;
}

NamedAccount* NamedAccount::current() { return namedOnThisThread; }

std::optional<bool> namedAccountExists(int64_t id) {
  return namedOnThisThread && namedOnThisThread->id_ == id ? namedOnThisThread->exists_ : std::nullopt;
}

}  // namespace vt::core

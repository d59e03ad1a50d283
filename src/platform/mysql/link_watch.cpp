/*
 * Keeps two per-thread records: a flag that takeDatabaseUnreachable clears, and a chain of
 * DatabaseWaitBound objects, innermost first, that sets the deadline.
 */
#include "platform/mysql/link_watch.h"

namespace vt::mysql {

namespace {
thread_local bool unreachable = false;
thread_local DatabaseWaitBound* bound = nullptr;
}  // namespace

void noteDatabaseUnreachable() {
  unreachable = true;
  // Marks enclosing bounds too, so the outage still counts once an inner bound ends.
  for (DatabaseWaitBound* b = bound; b; b = b->outer_) b->unreachable_ = true;
}

bool takeDatabaseUnreachable() {
  const bool seen = unreachable;
  unreachable = false;
  return seen;
}

DatabaseWaitBound::DatabaseWaitBound(std::optional<Clock::time_point> deadline) : outer_(bound), deadline_(deadline) {
  bound = this;
}

DatabaseWaitBound::~DatabaseWaitBound() { bound = outer_; }

std::optional<std::chrono::steady_clock::time_point> databaseWaitDeadline() {
  // Checked before the outage mark, so a bound without a deadline never cuts waits short.
  if (!bound || !bound->deadline_) return std::nullopt;
  if (bound->unreachable_) return DatabaseWaitBound::Clock::time_point::min();
  return bound->deadline_;
}

bool databaseWaitOver() {
  const auto deadline = databaseWaitDeadline();
  return deadline && DatabaseWaitBound::Clock::now() >= *deadline;
}

}  // namespace vt::mysql

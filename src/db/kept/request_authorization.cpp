#include "db/kept/request_authorization.h"

#include <utility>

namespace vt::db {

namespace {
thread_local RequestAuthorization* servedRequest = nullptr;
}  // namespace

RequestAuthorizationScope::RequestAuthorizationScope() : outermost_(servedRequest == nullptr) {
  if (outermost_) servedRequest = &own_;
}

RequestAuthorizationScope::~RequestAuthorizationScope() {
  if (outermost_) servedRequest = nullptr;
}

RequestAuthorization* RequestAuthorization::current() { return servedRequest; }

void RequestAuthorization::confirmBeforeActing(Check stillHolds) { unconfirmed_.push_back(std::move(stillHolds)); }

Status RequestAuthorization::confirm(SqlRunner& runner) {
  if (refused_) return std::unexpected(*refused_);
  // A confirmation's own reads write nothing; a write one of them caused would find it under way.
  if (confirming_ || unconfirmed_.empty()) return {};
  confirming_ = true;
  std::vector<Check> checks = std::exchange(unconfirmed_, {});
  Status outcome;
  for (const auto& stillHolds : checks) {
    outcome = stillHolds(runner);
    if (!outcome) break;
  }
  confirming_ = false;
  if (outcome) return outcome;
  // A database that could not answer refuses only this act: the next one asks again.
  if (isDatabaseUnavailable(outcome.error())) {
    unconfirmed_.insert(unconfirmed_.begin(), checks.begin(), checks.end());
    return outcome;
  }
  refused_ = outcome.error();
  return outcome;
}

Status confirmKeptAccess(SqlRunner& runner) {
  RequestAuthorization* request = RequestAuthorization::current();
  return request ? request->confirm(runner) : Status{};
}

}  // namespace vt::db

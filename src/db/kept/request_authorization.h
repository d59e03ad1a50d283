#pragma once
// What grants a request access (its session's account row, its group's rights) may be served from
// kept values, which trail a revocation made through another process by the change feed's lag, and
// one made by hand in SQL by up to a re-read. So a request never acts on such a value unconfirmed:
// each one it was served is noted, and before it acts it reads again from the database what each
// granted, through the runner about to act: its first write (any statement that changes a row,
// through any runner) does so, and so does the request before what no write covers (a member's
// private page, privileged content on a public page, a paid link, an outside call made for a
// member: confirmKeptAccess). One that no longer holds refuses that act and every later one of the
// request. A request that must hold fresh access throughout (the back office) reads them from the
// database from the start. Reads of public pages keep their kept values.
//
// The scope lives on the request's thread (a request runs on one worker thread) while its route is
// served; work outside a request, and what a reply settles after it (a view counted), has none.
#include <functional>
#include <optional>
#include <vector>

#include "platform/base/error.h"

namespace vt::db {

class SqlRunner;

class RequestAuthorization {
 public:
  // The request this thread serves; null outside a request.
  static RequestAuthorization* current();

  // From now on every value that grants access is read from the database.
  void readFreshFromNowOn() { fresh_ = true; }
  bool readsFresh() const { return fresh_; }

  // A kept value that granted access: `stillHolds` reads again what it granted through the runner
  // about to act (a transaction's own connection, so a confirmation never waits for a second one)
  // and fails, with the refusal to give, when it no longer grants what it did.
  using Check = std::function<Status(SqlRunner& runner)>;
  void confirmBeforeActing(Check stillHolds);

  // Runs what was noted since the last confirmation; the first refusal stands for the rest of the
  // request.
  Status confirm(SqlRunner& runner);

 private:
  bool fresh_ = false;
  bool confirming_ = false;
  std::vector<Check> unconfirmed_;
  std::optional<Error> refused_;
};

// The authorization of the request this thread serves while it lives. Inside another one (a route
// served from within another's handler) it is that one: what the outer request was served is
// confirmed before the inner one writes.
class RequestAuthorizationScope {
 public:
  RequestAuthorizationScope();
  ~RequestAuthorizationScope();
  RequestAuthorizationScope(const RequestAuthorizationScope&) = delete;
  RequestAuthorizationScope& operator=(const RequestAuthorizationScope&) = delete;
  RequestAuthorization& request() { return *RequestAuthorization::current(); }

 private:
  RequestAuthorization own_;
  bool outermost_;
};

// The access the request this thread serves was granted from kept values, confirmed through
// `runner` now (nothing to do when all of it was confirmed, or outside a request), or its refusal:
// what every write statement asks first, and every act no write covers.
[[nodiscard]] Status confirmKeptAccess(SqlRunner& runner);

}  // namespace vt::db

#pragma once
// Kept values that grant access (a session's account row, a group's right). They follow the
// general kept values (kept_reads.h) with three differences: a previous value never stands in while
// one is renewed (every reader waits for the renewal); they are read from the database while the
// request must hold fresh access (the back office) or the change feed is silent; and each one that
// granted a request anything is confirmed against the database before that request acts on it
// (request_authorization.h): by a read of only what it grants, through an index, not the whole
// value again.
#include <cstddef>
#include <functional>
#include <string>
#include <utility>

#include "db/kept/kept_reads.h"
#include "db/kept/kept_values.h"
#include "db/kept/request_authorization.h"
#include "db/sql_runner.h"

namespace vt::db {

template <class T>
class KeptAuthorization {
 public:
  // Reads the whole value through the request's database.
  using Read = std::function<Result<T>(SqlRunner& db)>;
  // Whether the value served grants the request anything: one that grants nothing (a right not
  // held, an account whose token is not the cookie's) needs no confirmation.
  using Grants = std::function<bool(const T& served)>;
  // Whether the database still grants what the value served granted, read through the runner about
  // to act: only what that takes.
  using StillGrants = std::function<Result<bool>(SqlRunner& runner, const T& served)>;

  // `refusal`: the act's answer when the database no longer grants it.
  KeptAuthorization(KeptValues& kept, KeptKind kind, std::size_t maxKeys, ChangeGroups follows, Error refusal)
      : changes_(kept.changes()),
        reads_(kept.changes(), maxKeys, follows, withoutStandIn(kept.offPathReads(kind))),
        refusal_(std::move(refusal)) {}

  Result<T> get(SqlRunner& db, const std::string& key, const Read& read, const Grants& grants,
                StillGrants stillGrants) {
    RequestAuthorization* request = RequestAuthorization::current();
    if ((request && request->readsFresh()) || changes_.feedSilent()) {
      const auto at = reads_.stamp();
      Result<T> now = read(db);
      if (now) reads_.keep(key, *now, at);
      return now;
    }
    Result<T> served = reads_.getOrError(key, [&db, read] { return read(db); });
    if (served && request && grants(*served)) {
      request->confirmBeforeActing(
          [this, stillGrants = std::move(stillGrants), value = *served](SqlRunner& runner) -> Status {
            Result<bool> holds = stillGrants(runner, value);
            if (!holds) return std::unexpected(holds.error());
            if (!*holds) return std::unexpected(refusal_);
            return {};
          });
    }
    return served;
  }

  // Readers waiting for a renewal, for tests.
  std::size_t waiting() const { return reads_.waiting(); }

 private:
  static KeptReadOptions withoutStandIn(KeptReadOptions options) {
    options.standIn = std::chrono::milliseconds(0);
    return options;
  }

  ChangeLog& changes_;
  KeptReads<T> reads_;
  const Error refusal_;
};

}  // namespace vt::db

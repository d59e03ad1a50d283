#pragma once
// A server-side named lock held around a few statements on one connection: rate limits that
// must hold under concurrent requests run their test and insert under a lock per requester, so
// two requests of the same requester never both pass the test.
#include <functional>
#include <string_view>

#include "db/database.h"

namespace vt::db {

// Runs body with the named lock held, waiting for it as long as a statement waits for a row lock
// (the pool's lock wait bound); fails without running body when the lock cannot be had. A lock
// held by another client past that wait is a busy database (DbCondition::LockConflict), which
// every route answers 503 with Retry-After, as it does a row held past the lock wait. Each
// statement of body commits on its own.
Status withNamedLock(Database& db, std::string_view lockName, const std::function<Status(SqlRunner&)>& body);

// The server's name of the lock named by the one parameter, as GET_LOCK takes it on a connection
// to the site's schema. Named locks are the server's, not a schema's: the schema is part of the
// name, so that two sites (or two test processes) sharing a server never wait on each other's
// requesters; a digest keeps it within the server's 64 characters however long both are.
inline constexpr std::string_view kNamedLockKey = "SHA1(CONCAT(DATABASE(), '/', ?))";

}  // namespace vt::db

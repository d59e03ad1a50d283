#pragma once
// Rate limits that hold under concurrent requests: the limit test and the insert of one
// requester run on one connection while a server-side named lock for that requester is held,
// so two requests of the same requester never both pass the test.
#include <functional>
#include <string_view>

#include "db/database.h"

namespace vt {

// Runs body with the named lock held (waiting up to 10 seconds for it); fails without running
// body when the lock cannot be had. Each statement of body commits on its own.
Status withRequesterLock(Database& db, std::string_view lockName, const std::function<Status(SqlRunner&)>& body);

}  // namespace vt

#pragma once
// A statement on a connection in autocommit mode, which is a transaction of its own.
#include <chrono>
#include <functional>

#include "platform/base/error.h"
#include "platform/mysql/connection.h"

namespace vt::db {

// Runs exec, again when the statement lost a lock conflict (the server undid it whole) while less
// than the lock wait bound has passed, and notes the rows it changed.
Result<mysql::ExecResult> execAlone(std::chrono::seconds lockWait,
                                    const std::function<Result<mysql::ExecResult>()>& exec);

}  // namespace vt::db

#pragma once
// A statement on a connection in autocommit mode, which is a transaction of its own.
#include <functional>

#include "platform/base/error.h"
#include "platform/mysql/connection.h"

namespace vt::db {

// Runs exec, again when the statement lost a lock conflict (the server undid it whole), and
// notes the rows it changed.
Result<mysql::ExecResult> execAlone(const std::function<Result<mysql::ExecResult>()>& exec);

}  // namespace vt::db

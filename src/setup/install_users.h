#pragma once
// The database side of the install guard: a schema that already holds accounts belongs to an
// installed site, whatever the lock file says, and the wizard must not drop or add to it.
#include <string_view>

#include "db/database.h"
#include "platform/http/response.h"

namespace vt::setup {

// Whether the schema has a vt_users table with at least one row. A failed look-up counts as
// holding users: the destructive steps then refuse rather than guess.
bool siteHasUsers(db::Database& db, std::string_view schema);

// Answers the install guard's refusal and returns true when siteHasUsers.
bool rejectIfSiteHasUsers(db::Database& db, std::string_view schema, http::Response& res);

}  // namespace vt::setup

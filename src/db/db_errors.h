#pragma once
// What a failed statement's error says about the schema.
#include "platform/base/error.h"

namespace vt::db {

// A missing table or column ("1146", "1054", "doesn't exist", "unknown column", "unknown table"):
// a feature whose migration has not been applied.
bool voteDBFeatureErr(const Error* err);

}  // namespace vt::db

#pragma once
// The cached counts of a registry tag: its published items and published articles.
#include <cstdint>

#include "db/sql_runner.h"
#include "platform/base/error.h"

namespace vt {

// Recomputes item_count and article_count of the tag from its relations.
Status RecountTag(SqlRunner& db, int64_t tagID);

}  // namespace vt

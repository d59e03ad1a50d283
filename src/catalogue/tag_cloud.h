#pragma once
// The tags of the browse page's tag cloud: the 40 most used tags of published items, kept
// between requests.
#include <memory>

#include "db/sql_runner.h"
#include "platform/base/error.h"
#include "platform/base/value.h"

namespace vt::catalogue {

// The cloud's entries, most used first (then by key): Label (the smallest text written for the key, or the
// key), Key (trimmed, never blank), Count (published item tag rows), URL and Active (false).
// Kept between requests (see db/kept/kept_reads.h); an error when the read failed.
Result<std::shared_ptr<const List>> browseTagCloudEntries(db::SqlRunner& db);

}  // namespace vt::catalogue

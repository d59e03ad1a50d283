#pragma once
// The indexing run of one archive: lists the zip's central directory through ranged reads of
// the stored object and replaces the file's vt_item_archive_entries rows.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/config/config.h"
#include "db/database.h"
#include "platform/base/error.h"
#include "services/outside_calls/outside_calls.h"

namespace vt::services {

inline constexpr std::size_t kIndexErrorMaxBytes = 480;
inline constexpr int32_t kDefaultPreviewMaxFiles = 500;
inline constexpr int32_t kDefaultPreviewMaxUnzipBytes = 52428800;

// Runs on db with the configuration (null: none, so only the site settings can name the
// store), asking the store on a place of `places`. Errors for a missing file, a file that is not
// a ready archive, or an update that could not start the run leave the row unchanged; every other
// failure is stored on the row as "failed".
Status runArchiveIndex(db::Database& db, OutsideCallPlaces& places, const core::Config* config, int64_t fileID);

// Stores "failed" with the text (trimmed, cut to 480 bytes at a character boundary plus "…")
// and returns an error carrying that text.
Error markArchiveIndexFailed(db::SqlRunner& db, int64_t fileID, std::string_view text);

// The stored form of a failure text.
std::string indexErrorText(std::string_view text);

}  // namespace vt::services

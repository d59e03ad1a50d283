#pragma once
// The download rows of the item submission form: three parallel lists dl_file_id[],
// dl_mirror_url[] and dl_button_label[] (the names without "[]" are read when the bracketed
// ones are absent), read as typed or validated, and the form's prefill views.
#include <cstdint>
#include <string>
#include <string_view>

#include "db/sql_runner.h"
#include "platform/base/value.h"
#include "platform/http/request.h"
#include "services/downloads/download_rows.h"

namespace vt::services::downloads {

inline constexpr std::size_t kMaxButtonLabelRunes = 128;
inline constexpr std::size_t kMaxFormURLBytes = 512;

// Empty, or at most maxBytes bytes beginning with http:// or https:// (any case) and holding no
// control character, quote, backtick or angle bracket, which no real link needs and which would
// break out of the markup the link is shown in. The caller trims.
bool httpURLOK(std::string_view url, std::size_t maxBytes);

struct ParsedDownloadRows {
  DownloadRows rows;  // empty on error
  std::string code;   // "", "dllabel", "dlurl", "dupfile" or "many"
};
// Rows with neither a file nor a mirror are dropped; the first failing row decides the code.
ParsedDownloadRows parseDownloadRowsFromForm(const http::Values& form);
// The rows as typed, without checks: at most 12, one empty row when the form has none.
DownloadRows parseDownloadRowsRaw(const http::Values& form);

// FileID, MirrorURL, ButtonLabel and, for an archive of the user, FileName, FileSizeHuman and
// FileReady of each row; other users' files are not described.
Result<List> prefDLRowsToMaps(db::SqlRunner& db, int64_t userID, const DownloadRows& rows);

}  // namespace vt::services::downloads

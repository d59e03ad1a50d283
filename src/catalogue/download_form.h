#pragma once
// The download rows of the item submission form: three parallel arrays dl_file_id[],
// dl_mirror_url[] and dl_button_label[] (the names without brackets are read when the bracketed
// ones are absent), read as typed or validated, and the prefill views of the form.
#include <cstdint>
#include <string>

#include "catalogue/download_rows.h"
#include "core/db/sql_runner.h"
#include "platform/base/value.h"
#include "platform/http/request.h"

namespace vt {

// The rows as typed, at most 12 and at least one (an empty one).
DownloadRows parseDownloadRowsRaw(const http::Request& req);

struct ParsedDownloadRows {
  DownloadRows rows;  // empty on error
  std::string code;   // "", "dllabel", "dlurl", "dupfile" or "many"
};
// Rows with neither a file nor a mirror are skipped; the first failing row decides the code.
ParsedDownloadRows parseDownloadRowsFromForm(const http::Request& req);

// FileID, MirrorURL, ButtonLabel, FileName, FileSizeHuman and FileReady of each row; only the
// user's own archive files are described.
List prefDLRowsToMaps(SqlRunner* db, int64_t userID, const DownloadRows& rows);

}  // namespace vt

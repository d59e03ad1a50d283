#pragma once
// The download buttons of an item (vt_item_download_rows): reading them, with the legacy
// archive and mirror columns as a fallback, taking them from the item form, and writing them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/sql_runner.h"
#include "platform/base/value.h"
#include "platform/http/request.h"

// Its own namespace: the public catalogue keeps a copy of these rules under the same names.
namespace vt::downloads {

inline constexpr std::size_t kMaxDownloadRows = 12;
inline constexpr std::size_t kMaxButtonLabelRunes = 128;
inline constexpr std::size_t kMaxFormURLBytes = 512;

struct DownloadRow {
  int64_t fileID = 0;  // 0 or less: a mirror link only
  std::string mirrorURL;
  std::string buttonLabel;
  bool operator==(const DownloadRow&) const = default;
};

// Empty, or an http(s) URL of at most maxBytes bytes. The caller trims.
bool httpURLOK(std::string_view url, std::size_t maxBytes);

struct ParsedDownloadRows {
  std::vector<DownloadRow> rows;
  std::string code;  // "dllabel", "dlurl", "dupfile" or "many"; rows are empty then
};
// The form's dl_file_id[], dl_mirror_url[] and dl_button_label[] lists (or the names without
// "[]") paired by position; rows without a file and a URL are dropped.
ParsedDownloadRows parseDownloadRowsFromForm(const http::Values& form);
// The same lists without checks: at most 12 rows, one empty row when the form has none.
std::vector<DownloadRow> parseDownloadRowsRaw(const http::Values& form);

// The stored rows (trimmed), else rows built from the item's archive_file_id and download_url.
std::vector<DownloadRow> itemDownloadRowsResolved(SqlRunner& db, int64_t itemID, const Row& item);
// The rows for the edit form: as above, with the item's archive placed in the first row without
// a file when no row has one. No rows for an id below 1.
std::vector<DownloadRow> itemDownloadRowsForEdit(SqlRunner& db, int64_t itemID, const Row& item);

// The form's view of the rows: FileID, MirrorURL, ButtonLabel and, for an archive of the user,
// FileName, FileSizeHuman and FileReady.
List prefDLRowsToMaps(SqlRunner& db, int64_t userID, const std::vector<DownloadRow>& rows);

// Replaces the item's rows, sort_order from 0.
Status replaceItemDownloadRowsTx(SqlRunner& tx, int64_t itemID, const std::vector<DownloadRow>& rows);

struct LegacyDownloadColumns {
  int64_t archiveFileID = 0;  // the first row's file, 0 when none
  std::string downloadURL;    // non-blank mirror URLs, at most 12, one per line
};
LegacyDownloadColumns syncLegacyDownloadColumnsFromRows(const std::vector<DownloadRow>& rows);

// "512 B", "1.5 KB", "20.0 MB" (units of 1024).
std::string humanFileSize(int64_t bytes);

}  // namespace vt::downloads

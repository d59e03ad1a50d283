/*
 * Decides which files and mirrors of an item can be downloaded and builds the values and links
 * that show them. Files are read, filtered through the item's lineage and kept by id; the view
 * builder then looks up each row's file there and touches no database. Automatic row choice
 * applies the same lineage and readiness tests but reads its files one by one. Links carry the
 * zero-based row index, so they depend on the order of the rows.
 */
#include "services/downloads/download_views.h"

#include <algorithm>
#include <optional>

#include "core/refs/public_ref.h"
#include "db/convert.h"
#include "platform/base/format.h"
#include "platform/base/utf8.h"
#include "stores/items/item_file_reads.h"
#include "stores/items/item_lineage.h"

namespace vt::services::downloads {

using namespace vt::db;
using namespace vt::core;

namespace {

// The file when it exists and the item may offer it (see ItemLineage).
Result<std::optional<stores::ItemFile>> offeredFile(SqlRunner& db, int64_t fileID, stores::ItemLineage& lineage) {
  auto file = stores::itemFileByID(db, fileID);
  // A read error or a missing file is passed on as it is, before the lineage is asked.
  if (!file || !*file) return file;
  auto held = lineage.holds((*file)->itemID);
  if (!held) return std::unexpected(held.error());
  if (!*held) return std::nullopt;
  return file;
}

}  // namespace

Result<int> downloadRowAutoPick(SqlRunner& db, int64_t itemID, const DownloadRows& rows) {
  stores::ItemLineage lineage(db, itemID);
  // Files are tried over all rows before any mirror, so a ready file in row 3 is chosen ahead of a
  // mirror in row 0.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].fileID <= 0) continue;
    auto file = offeredFile(db, rows[i].fileID, lineage);
    if (!file) return std::unexpected(file.error());
    if (*file && fileReadyAsStored((*file)->status)) return static_cast<int>(i);
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Here the mirror of a row whose file is pending or not offered counts too.
    if (!utf8::trimSpace(rows[i].mirrorURL).empty()) return static_cast<int>(i);
  }
  return -1;
}

const stores::ItemFile* ItemDownloadFiles::file(int64_t fileID) const {
  auto it = offered.find(fileID);
  return it == offered.end() ? nullptr : &it->second;
}

Result<ItemDownloadFiles> loadItemDownloadFiles(SqlRunner& db, int64_t itemID, const stores::ItemRecord& item) {
  ItemDownloadFiles out;
  // The stored rows come with their files; the legacy rows and an archive file no row names
  // need a read of their own.
  auto stored = stores::itemDownloadRowsWithFiles(db, itemID);
  if (!stored) return std::unexpected(stored.error());
  std::vector<stores::ItemFile> files;
  std::vector<int64_t> unread;
  // Without stored rows the legacy ones are used, and their files are only noted by id for the
  // read further down; the loop over stored rows then has nothing to do.
  if (stored->empty()) {
    out.rows = legacyDownloadRowsFromItem(item);
    for (const DownloadRow& row : out.rows) {
      if (row.fileID > 0) unread.push_back(row.fileID);
    }
  }
  for (stores::DownloadRowFile& entry : *stored) {
    trimDownloadRowTexts(entry.row);
    out.rows.push_back(std::move(entry.row));
    if (entry.file) files.push_back(std::move(*entry.file));
  }
  const int64_t archive = item.archiveFileID;
  // The archive is loaded even when no row names it, so callers can find it through file() as
  // well.
  if (archive > 0 &&
      std::none_of(files.begin(), files.end(), [&](const stores::ItemFile& f) { return f.id == archive; })) {
    unread.push_back(archive);
  }
  if (!unread.empty()) {
    auto more = stores::itemFilesByIDs(db, unread);
    if (!more) return std::unexpected(more.error());
    files.insert(files.end(), std::make_move_iterator(more->begin()), std::make_move_iterator(more->end()));
  }
  // One lineage object serves the whole list, and each file is tested by the item it is bound to.
  stores::ItemLineage lineage(db, itemID);
  for (stores::ItemFile& file : files) {
    auto held = lineage.holds(file.itemID);
    if (!held) return std::unexpected(held.error());
    // emplace keeps the first entry for an id, so a file that was read more than once appears once
    // in the map.
    if (*held) out.offered.emplace(file.id, std::move(file));
  }
  return out;
}

Result<PublicDownloadRowViews> buildPublicDownloadRowViews(SqlRunner& db, int64_t itemID,
                                                           const stores::ItemRecord& item, std::string_view refSecret) {
  auto loaded = loadItemDownloadFiles(db, itemID, item);
  if (!loaded) return std::unexpected(loaded.error());
  // The view step is separate so that a caller already holding the loaded files can build the
  // views without reading them again.
  return publicDownloadRowViews(*loaded, itemID, refSecret);
}

PublicDownloadRowViews publicDownloadRowViews(const ItemDownloadFiles& loaded, int64_t itemID,
                                              std::string_view refSecret) {
  PublicDownloadRowViews out;
  const DownloadRows& rows = loaded.rows;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const DownloadRow& row = rows[i];
    std::string mirror(utf8::trimSpace(row.mirrorURL));
    bool ready = false;
    std::string fileLink;
    if (row.fileID > 0) {
      // A file that was not offered gives null here, so its row is shown as not ready and falls
      // back to its mirror if it has one.
      const stores::ItemFile* file = loaded.file(row.fileID);
      if (file && fileReadyAsStored(file->status)) {
        ready = true;
        out.anyReady = true;
        out.readyBytes += file->sizeBytes;
        fileLink = downloadPathForItemRow(itemID, static_cast<int64_t>(i), refSecret);
      }
    }
    // A ready file wins over a mirror, and both lead to the item's own download path, not to the
    // mirror address. Row index 2 of item 5 without a reference gives "/item/5/download?row=2".
    // With neither, the link is empty and HasPrimary is false.
    std::string primary =
        ready ? fileLink : (!mirror.empty() ? downloadPathForItemRow(itemID, static_cast<int64_t>(i), refSecret) : "");
    bool hasPrimary = !primary.empty();
    // RowNum counts from 1, while RowIndex counts from 0 and matches the number in the link.
    // HasMirror is false beside a ready file even though MirrorURL still holds the address.
    out.views.push_back(Map{
        {"RowNum", static_cast<int64_t>(i + 1)},
        {"RowIndex", static_cast<int64_t>(i)},
        {"MirrorURL", mirror},
        {"HasMirror", !mirror.empty() && !ready},
        {"HasFile", row.fileID > 0},
        {"FileReady", ready},
        {"FileDownloadHref", fileLink},
        {"PrimaryHref", std::move(primary)},
        {"PrimaryExternal", false},
        {"HasPrimary", hasPrimary},
        {"ZipPendingNoMirror", row.fileID > 0 && !ready && mirror.empty()},
        {"PrimaryButtonLabel", std::string(utf8::trimSpace(row.buttonLabel))},
    });
  }
  return out;
}

std::string downloadPathForItem(int64_t itemID, std::string_view refSecret) {
  auto ref = encodePublicRef(RefKind::Item, itemID, refSecret);
  // When no reference can be made, the link falls back to the plain id so that it still names the
  // item.
  if (ref && !ref->empty()) return "/item/" + *ref + "/download";
  return strf("/item/%lld/download", static_cast<long long>(itemID));
}

std::string downloadPathForItemRow(int64_t itemID, int64_t index, std::string_view refSecret) {
  return downloadPathForItem(itemID, refSecret) + strf("?row=%lld", static_cast<long long>(index));
}

std::string formatByteSize(int64_t n) {
  if (n <= 0) return "-";
  if (n < 1024) return strf("%lld B", static_cast<long long>(n));
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  double v = static_cast<double>(n);
  int divisions = 0;
  // Sizes below 1024 have already returned, so the loop runs at least once and the index below
  // starts at 0: 1536 becomes 1.5 with one division, "1.5 KiB". Stopping at four divisions keeps
  // the index inside the table, so 2048 TiB prints as "2048.0 TiB".
  while (v >= 1024 && divisions < 4) {
    v /= 1024;
    ++divisions;
  }
  return strf("%.1f %s", v, kUnits[divisions - 1]);
}

}  // namespace vt::services::downloads

#include "services/downloads/download_rows.h"

#include <algorithm>
#include <set>

#include "core/db/convert.h"
#include "core/i18n/ascii_text.h"
#include "platform/base/format.h"
#include "platform/base/utf8.h"
#include "services/item_files/row_field.h"

namespace vt::downloads {

namespace {

using vt::i18n_detail::toLowerAscii;

// A form list under its "[]" name, else under the plain name.
std::vector<std::string> formList(const http::Values& form, std::string_view name) {
  std::vector<std::string> values = form.all(std::string(name) + "[]");
  return values.empty() ? form.all(name) : values;
}

std::string at(const std::vector<std::string>& list, std::size_t i) {
  return i < list.size() ? std::string(utf8::trimSpace(list[i])) : std::string();
}

// Every position of the three lists, trimmed.
std::vector<DownloadRow> pairedRows(const http::Values& form) {
  auto files = formList(form, "dl_file_id");
  auto urls = formList(form, "dl_mirror_url");
  auto labels = formList(form, "dl_button_label");
  std::size_t n = std::max({files.size(), urls.size(), labels.size()});
  std::vector<DownloadRow> rows;
  rows.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    rows.push_back(DownloadRow{parseInt64Clamped(at(files, i)), at(urls, i), at(labels, i)});
  }
  return rows;
}

std::vector<std::string> mirrorLines(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = utf8::trimSpace(text.substr(0, nl));
    if (!line.empty()) out.emplace_back(line);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
  }
  return out;
}

Result<std::vector<DownloadRow>> storedRows(SqlRunner& db, int64_t itemID) {
  auto rows = db.GetAllPrepared(
      "SELECT file_id, mirror_url, button_label FROM vt_item_download_rows WHERE item_id = ? ORDER BY sort_order, id",
      {itemID});
  if (!rows) return std::unexpected(rows.error());
  std::vector<DownloadRow> out;
  for (const Row& r : *rows) {
    out.push_back(DownloadRow{toInt64(rowField(r, "file_id")),
                              std::string(utf8::trimSpace(toString(rowField(r, "mirror_url")))),
                              std::string(utf8::trimSpace(toString(rowField(r, "button_label"))))});
  }
  return out;
}

std::vector<DownloadRow> legacyRows(const Row& item) {
  std::vector<DownloadRow> out;
  if (int64_t archive = toInt64(rowField(item, "archive_file_id")); archive > 0) out.push_back({archive, "", ""});
  for (std::string& url : mirrorLines(toString(rowField(item, "download_url")))) out.push_back({0, std::move(url), ""});
  return out;
}

}  // namespace

bool httpURLOK(std::string_view url, std::size_t maxBytes) {
  if (url.empty()) return true;
  if (url.size() > maxBytes) return false;
  std::string lower = toLowerAscii(url);
  return lower.starts_with("http://") || lower.starts_with("https://");
}

ParsedDownloadRows parseDownloadRowsFromForm(const http::Values& form) {
  ParsedDownloadRows out;
  std::set<int64_t> seenFiles;
  for (DownloadRow& row : pairedRows(form)) {
    if (row.fileID <= 0 && row.mirrorURL.empty()) continue;
    if (utf8::runeCount(row.buttonLabel) > kMaxButtonLabelRunes) return {{}, "dllabel"};
    if (!httpURLOK(row.mirrorURL, kMaxFormURLBytes)) return {{}, "dlurl"};
    if (row.fileID > 0 && !seenFiles.insert(row.fileID).second) return {{}, "dupfile"};
    out.rows.push_back(std::move(row));
  }
  if (out.rows.size() > kMaxDownloadRows) return {{}, "many"};
  return out;
}

std::vector<DownloadRow> parseDownloadRowsRaw(const http::Values& form) {
  std::vector<DownloadRow> rows = pairedRows(form);
  if (rows.size() > kMaxDownloadRows) rows.resize(kMaxDownloadRows);
  if (rows.empty()) rows.emplace_back();
  return rows;
}

std::vector<DownloadRow> itemDownloadRowsResolved(SqlRunner& db, int64_t itemID, const Row& item) {
  if (auto stored = storedRows(db, itemID); stored && !stored->empty()) return std::move(*stored);
  return legacyRows(item);
}

std::vector<DownloadRow> itemDownloadRowsForEdit(SqlRunner& db, int64_t itemID, const Row& item) {
  if (itemID <= 0) return {};
  auto stored = storedRows(db, itemID);
  std::vector<DownloadRow> rows = stored && !stored->empty() ? std::move(*stored) : legacyRows(item);
  const int64_t archive = toInt64(rowField(item, "archive_file_id"));
  bool anyFile = std::any_of(rows.begin(), rows.end(), [](const DownloadRow& r) { return r.fileID > 0; });
  if (anyFile || archive <= 0) return rows;
  auto empty = std::find_if(rows.begin(), rows.end(), [](const DownloadRow& r) { return r.fileID <= 0; });
  if (empty != rows.end()) {
    empty->fileID = archive;
  } else {
    rows.insert(rows.begin(), DownloadRow{archive, "", ""});
  }
  return rows;
}

List prefDLRowsToMaps(SqlRunner& db, int64_t userID, const std::vector<DownloadRow>& rows) {
  List out;
  for (const DownloadRow& row : rows) {
    Map m{{"FileID", row.fileID},      {"MirrorURL", row.mirrorURL}, {"ButtonLabel", row.buttonLabel},
          {"FileName", ""},            {"FileSizeHuman", ""},        {"FileReady", false}};
    if (row.fileID > 0 && userID > 0) {
      auto file = db.GetRowPrepared(
          "SELECT original_filename, size_bytes, status FROM vt_item_files WHERE id = ? AND user_id = ? AND kind = ?",
          {row.fileID, userID, "archive"});
      if (file && *file) {
        const Row& f = **file;
        std::string name(utf8::trimSpace(toString(rowField(f, "original_filename"))));
        m["FileName"] = name.empty() ? std::string("archive.zip") : name;
        m["FileSizeHuman"] = humanFileSize(toInt64(rowField(f, "size_bytes")));
        m["FileReady"] = toLowerAscii(utf8::trimSpace(toString(rowField(f, "status")))) == "ready";
      }
    }
    out.emplace_back(std::move(m));
  }
  return out;
}

Status replaceItemDownloadRowsTx(SqlRunner& tx, int64_t itemID, const std::vector<DownloadRow>& rows) {
  if (auto del = tx.DeletePrepared("DELETE FROM vt_item_download_rows WHERE item_id = ?", {itemID}); !del) {
    return std::unexpected(del.error());
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const DownloadRow& row = rows[i];
    auto ins = tx.InsertPrepared(
        "INSERT INTO vt_item_download_rows (item_id, sort_order, file_id, mirror_url, button_label) "
        "VALUES (?, ?, ?, ?, ?)",
        {itemID, static_cast<int64_t>(i), row.fileID > 0 ? Value(row.fileID) : Value(),
         row.mirrorURL.empty() ? Value() : Value(row.mirrorURL), row.buttonLabel});
    if (!ins) return std::unexpected(ins.error());
  }
  return {};
}

LegacyDownloadColumns syncLegacyDownloadColumnsFromRows(const std::vector<DownloadRow>& rows) {
  LegacyDownloadColumns out;
  std::size_t urls = 0;
  for (const DownloadRow& row : rows) {
    if (out.archiveFileID == 0 && row.fileID > 0) out.archiveFileID = row.fileID;
    if (urls < kMaxDownloadRows && !utf8::trimSpace(row.mirrorURL).empty()) {
      if (urls++ > 0) out.downloadURL += '\n';
      out.downloadURL += utf8::trimSpace(row.mirrorURL);
    }
  }
  return out;
}

std::string humanFileSize(int64_t bytes) {
  if (bytes < 1024) return strf("%lld B", static_cast<long long>(bytes < 0 ? 0 : bytes));
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
    value /= 1024.0;
    ++unit;
  }
  return strf("%.1f %s", value, kUnits[unit]);
}

}  // namespace vt::downloads

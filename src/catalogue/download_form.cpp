/*
 * Turns the submitted download fields into rows, in two ways. The raw reading keeps rows as typed,
 * blank ones included, while the checked reading drops empty rows and stops at the first error
 * code. Both pair three parallel form arrays by index. A last step turns rows into page values,
 * adding file details where the user owns the file.
 */
#include "catalogue/download_form.h"

#include <algorithm>
#include <set>
#include <vector>

#include "catalogue/row_column.h"
#include "core/db/convert.h"
#include "platform/base/utf8.h"

namespace vt {

namespace {

struct FormArrays {
  std::vector<std::string> fileIDs, mirrors, labels;
  // The longest array sets the row count: 2 file ids, 3 mirrors and 1 label make 3 rows, with the
  // gaps read as blank.
  size_t count() const { return std::max({fileIDs.size(), mirrors.size(), labels.size()}); }
};

std::vector<std::string> formArray(const http::Values& form, const std::string& name) {
  // The bracketed name wins; the bare name is read only when no bracketed value was sent, and the
  // two are never mixed.
  std::vector<std::string> values = form.all(name + "[]");
  return values.empty() ? form.all(name) : values;
}

FormArrays readFormArrays(const http::Request& req) {
  const http::Values& form = req.form();
  return {formArray(form, "dl_file_id"), formArray(form, "dl_mirror_url"), formArray(form, "dl_button_label")};
}

std::string entry(const std::vector<std::string>& values, size_t i) {
  return i < values.size() ? std::string(utf8::trimSpace(values[i])) : std::string();
}

DownloadRowInput rowAt(const FormArrays& arrays, size_t i) {
  return {parseInt64Clamped(entry(arrays.fileIDs, i)), entry(arrays.mirrors, i), entry(arrays.labels, i)};
}

}  // namespace

DownloadRows parseDownloadRowsRaw(const http::Request& req) {
  FormArrays arrays = readFormArrays(req);
  size_t n = std::min(arrays.count(), kMaxDownloadRows);
  // The result always has at least one row, blank if nothing was submitted.
  if (n == 0) return {DownloadRowInput{}};
  DownloadRows rows;
  for (size_t i = 0; i < n; ++i) rows.push_back(rowAt(arrays, i));
  return rows;
}

ParsedDownloadRows parseDownloadRowsFromForm(const http::Request& req) {
  FormArrays arrays = readFormArrays(req);
  DownloadRows kept;
  std::set<int64_t> files;
  for (size_t i = 0; i < arrays.count(); ++i) {
    DownloadRowInput row = rowAt(arrays, i);
    // A label alone does not make a row, so such a row is dropped before its label is checked.
    if (row.FileID == 0 && row.MirrorURL.empty()) continue;
    if (utf8::runeCount(row.ButtonLabel) > kDownloadLabelMaxRunes) return {{}, "dllabel"};
    if (!httpURLOK(row.MirrorURL, kMirrorURLMaxBytes)) return {{}, "dlurl"};
    // Rows without a file skip this test, so several mirror-only rows may coexist; file ids 5, 0,
    // 5 fail on the third row if the second has a mirror.
    if (row.FileID != 0 && !files.insert(row.FileID).second) return {{}, "dupfile"};
    kept.push_back(std::move(row));
  }
  // Counted after the empty rows are dropped, so they do not use up the limit.
  if (kept.size() > kMaxDownloadRows) return {{}, "many"};
  return {std::move(kept), ""};
}

List prefDLRowsToMaps(SqlRunner* db, int64_t userID, const DownloadRows& rows) {
  List out;
  for (const DownloadRowInput& row : rows) {
    Map view{{"FileID", row.FileID}, {"MirrorURL", row.MirrorURL}, {"ButtonLabel", row.ButtonLabel},
             {"FileName", ""},        {"FileSizeHuman", ""},         {"FileReady", false}};
    if (db && row.FileID > 0 && userID > 0) {
      // The user id and kind in the condition keep another user's file, or one of another kind,
      // from showing its name; such a row keeps the blank values.
      auto file = db->GetRowPrepared(
          "SELECT original_filename, size_bytes, status FROM vt_item_files WHERE id = ? AND user_id = ? AND kind = ?",
          {row.FileID, userID, "archive"});
      if (file && *file) {
        std::string name(utf8::trimSpace(toString(column(**file, "original_filename"))));
        view["FileName"] = name.empty() ? "archive.zip" : name;
        view["FileSizeHuman"] = formatByteSize(toInt64(column(**file, "size_bytes")));
        view["FileReady"] = fileReadyAsStored(std::string(utf8::trimSpace(toString(column(**file, "status")))));
      }
    }
    out.push_back(std::move(view));
  }
  return out;
}

}  // namespace vt

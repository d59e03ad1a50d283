/*
 * Turns the posted download lists into rows, joining entries by position. One path validates and
 * returns either rows or an error code, while the other keeps what was typed so the form can be
 * shown again. A third function takes rows and adds the name, size and state of the user's own
 * archives.
 */
#include "services/downloads/download_form.h"

#include <algorithm>
#include <set>

#include "db/convert.h"
#include "platform/base/ascii.h"
#include "platform/base/utf8.h"
#include "services/downloads/download_views.h"
#include "stores/items/item_file_reads.h"
#include "stores/items/item_record.h"

namespace vt::services::downloads {

using namespace vt::db;

namespace {

// A form list under its "[]" name, else under the plain name.
std::vector<std::string> formList(const http::Values& form, std::string_view name) {
  // The two spellings are not merged: one bracketed entry is enough for the plain name to be
  // ignored.
  std::vector<std::string> values = form.all(std::string(name) + "[]");
  return values.empty() ? form.all(name) : values;
}

// The lists may differ in length, so a position past the end reads as empty text instead of out of
// bounds.
std::string at(const std::vector<std::string>& list, std::size_t i) {
  return i < list.size() ? std::string(utf8::trimSpace(list[i])) : std::string();
}

// Every position of the three lists, trimmed.
DownloadRows pairedRows(const http::Values& form) {
  auto files = formList(form, "dl_file_id");
  auto urls = formList(form, "dl_mirror_url");
  auto labels = formList(form, "dl_button_label");
  // The longest list sets the count so that no entry is lost: 2 file ids, 3 URLs and 1 label make
  // three rows, the last with its URL and empty text for the rest.
  std::size_t n = std::max({files.size(), urls.size(), labels.size()});
  DownloadRows rows;
  rows.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    rows.push_back(DownloadRow{parseInt64Clamped(at(files, i)), at(urls, i), at(labels, i)});
  }
  return rows;
}

}  // namespace

bool httpURLOK(std::string_view url, std::size_t maxBytes) {
  if (url.empty()) return true;
  if (url.size() > maxBytes) return false;
  const bool unsafe = std::any_of(url.begin(), url.end(), [](char c) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
    // refused as control characters.
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F || c == '"' || c == '<' || c == '>' || c == '`';
  });
  if (unsafe) return false;
  std::string lower = lowerAscii(url.substr(0, 8));
  return lower.starts_with("http://") || lower.starts_with("https://");
}

ParsedDownloadRows parseDownloadRowsFromForm(const http::Values& form) {
  ParsedDownloadRows out;
  std::set<int64_t> seenFiles;
  for (DownloadRow& row : pairedRows(form)) {
    // A negative id names no file: such a row would be an empty button.
    if (row.fileID <= 0 && row.mirrorURL.empty()) continue;
    if (utf8::runeCount(row.buttonLabel) > kMaxButtonLabelRunes) return {{}, "dllabel"};
    if (!httpURLOK(row.mirrorURL, kMaxFormURLBytes)) return {{}, "dlurl"};
    // insert reports false for an id already in the set. Rows with only a mirror skip this, so the
    // same URL may repeat.
    if (row.fileID > 0 && !seenFiles.insert(row.fileID).second) return {{}, "dupfile"};
    out.rows.push_back(std::move(row));
  }
  // Counted after blank rows are dropped: 14 posted positions with 3 blank ones leave 11 and pass.
  if (out.rows.size() > kMaxDownloadRows) return {{}, "many"};
  return out;
}

DownloadRows parseDownloadRowsRaw(const http::Values& form) {
  DownloadRows rows = pairedRows(form);
  // Blank positions count towards the limit here, unlike in the validated read.
  if (rows.size() > kMaxDownloadRows) rows.resize(kMaxDownloadRows);
  if (rows.empty()) rows.emplace_back();
  return rows;
}

Result<List> prefDLRowsToMaps(SqlRunner& db, int64_t userID, const DownloadRows& rows) {
  List out;
  for (const DownloadRow& row : rows) {
    Map m{{"FileID", row.fileID}, {"MirrorURL", row.mirrorURL}, {"ButtonLabel", row.buttonLabel},
          {"FileName", ""},       {"FileSizeHuman", ""},        {"FileReady", false}};
    // The lookup is by file, user and archive kind; when it finds nothing, the row keeps the blank
    // name and FileReady false set above.
    if (row.fileID > 0 && userID > 0) {
      auto file = stores::userFileOfKind(db, row.fileID, userID, stores::kFileKindArchive);
      if (!file) return std::unexpected(file.error());
      if (*file) {
        std::string name(utf8::trimmedCopy((*file)->originalFilename));
        m["FileName"] = name.empty() ? std::string("archive.zip") : name;
        m["FileSizeHuman"] = formatByteSize((*file)->sizeBytes);
        m["FileReady"] = fileReadyAsStored(utf8::trimmedCopy((*file)->status));
      }
    }
    out.emplace_back(std::move(m));
  }
  return out;
}

}  // namespace vt::services::downloads

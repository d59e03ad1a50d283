#include "services/records/article_attachments.h"

#include <string>

#include "platform/base/ascii.h"
#include "db/convert.h"
#include "platform/base/utf8.h"
#include "services/downloads/download_views.h"
#include "services/item_files/row_field.h"

namespace vt {

namespace {

bool isImageFile(std::string_view filename, std::string_view contentType) {
  if (lowerAscii(utf8::trimSpace(contentType)).starts_with("image/")) return true;
  std::string name = lowerAscii(filename);
  for (std::string_view ext : {".png", ".jpg", ".jpeg", ".gif", ".webp", ".bmp", ".svg"}) {
    if (name.ends_with(ext)) return true;
  }
  return false;
}

}  // namespace

List articleLoadDownloadAttachments(SqlRunner* db, int64_t articleID) {
  List out;
  if (!db || articleID <= 0) return out;
  auto rows = db->GetAllPrepared(
      "SELECT id, original_filename, object_key, size_bytes, content_type FROM vt_item_files "
      "WHERE article_id = ? AND kind = 'article_attachment' AND is_article_download = 1 "
      "AND LOWER(TRIM(status)) = 'ready' ORDER BY id ASC",
      {articleID});
  if (!rows) return out;
  for (const Row& row : *rows) {
    const std::string original = toString(rowField(row, "original_filename"));
    std::string name(utf8::truncateRunes(original, kArticleAttachmentNameRunes));
    int64_t size = toInt64(rowField(row, "size_bytes"));
    out.push_back(Map{{"ID", toInt64(rowField(row, "id"))},
                      {"Filename", name},
                      {"DownloadURL", toString(rowField(row, "object_key"))},
                      {"ThumbURL", ""},
                      {"SizeBytes", size},
                      {"SizeHuman", downloads::formatByteSize(size)},
                      {"IsImage", isImageFile(name, toString(rowField(row, "content_type")))}});
  }
  return out;
}

}  // namespace vt

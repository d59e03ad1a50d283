#include "services/records/article_attachments.h"

#include <string>

#include "platform/base/ascii.h"
#include "platform/base/utf8.h"
#include "services/downloads/download_views.h"
#include "stores/articles/article_files.h"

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

Result<List> articleLoadDownloadAttachments(SqlRunner& db, int64_t articleID) {
  if (articleID <= 0) return List{};
  auto files = stores::listArticleDownloads(db, articleID);
  if (!files) return std::unexpected(files.error());
  List out;
  for (const stores::ItemFile& file : *files) {
    std::string name(utf8::truncateRunes(file.originalFilename, kArticleAttachmentNameRunes));
    out.push_back(Map{{"ID", file.id},
                      {"Filename", name},
                      {"DownloadURL", file.objectKey},
                      {"ThumbURL", ""},
                      {"SizeBytes", file.sizeBytes},
                      {"SizeHuman", downloads::formatByteSize(file.sizeBytes)},
                      {"IsImage", isImageFile(name, file.contentType)}});
  }
  return out;
}

}  // namespace vt

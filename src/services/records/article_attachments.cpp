/*
 * Turns an article's download rows into records for display, adding a thumbnail link to images
 * when the file-host settings allow it.
 */
#include "services/records/article_attachments.h"

#include <optional>
#include <string>

#include "platform/base/utf8.h"
#include "services/downloads/download_views.h"
#include "services/filehost/drelmo_files.h"
#include "services/filehost/drelmo_links.h"
#include "services/filehost/drelmo_settings.h"
#include "stores/articles/article_files.h"

namespace vt::services {

using namespace db;

namespace {

constexpr int kThumbPixels = 200;

}  // namespace

Result<List> articleLoadDownloadAttachments(SqlRunner& db, int64_t articleID) {
  if (articleID <= 0) return List{};
  auto files = stores::listArticleDownloads(db, articleID);
  if (!files) return std::unexpected(files.error());
  // The file-host settings are read once, and only when an image needs its thumbnail link.
  std::optional<std::optional<DrelmoRuntimeConfig>> host;
  List out;
  for (const stores::ItemFile& file : *files) {
    // The image test below sees this shortened name, so a name over 200 code points reaches it
    // without its ending, alongside the content type.
    std::string name(utf8::truncateRunes(file.originalFilename, kArticleAttachmentNameRunes));
    const bool image = drelmoIsImageFilename(name, file.contentType);
    std::string thumb;
    if (image) {
      // The outer optional says whether the settings were read, the inner whether they gave a
      // configuration. With a single optional, settings that are off would be read again for each
      // image.
      if (!host) host = effectiveDrelmoConfig(db);
      if (*host) thumb = DrelmoThumbnailURL((*host)->BaseURL, file.etag, kThumbPixels);
    }
    out.push_back(Map{{"ID", file.id},
                      {"Filename", name},
                      {"DownloadURL", file.objectKey},
                      {"ThumbURL", thumb},
                      {"SizeBytes", file.sizeBytes},
                      {"SizeHuman", downloads::formatByteSize(file.sizeBytes)},
                      {"IsImage", image}});
  }
  return out;
}

}  // namespace vt::services

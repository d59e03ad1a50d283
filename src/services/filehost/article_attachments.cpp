/*
 * Connects file-host rows to articles: it parses posted id lists, describes rows for the editor
 * panel, lists bound ids and rebinds rows on save. The panel reads the rows first and then derives
 * each one's links from its stored columns, the host configuration and, if a call context is
 * given, the host itself. Saving releases everything the article holds before binding the new
 * list, so the list passed in has to be complete.
 */
#include "services/filehost/article_attachments.h"

#include <algorithm>
#include <string>

#include "db/convert.h"
#include "platform/base/utf8.h"
#include "services/filehost/drelmo_files.h"
#include "stores/articles/article_files.h"

namespace vt::services {

using namespace db;
using namespace vt::net;

namespace {

bool listsID(const std::vector<int64_t>& ids, int64_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

}  // namespace

core::PostedIDs parseArticleAttachmentIDs(std::string_view text) {
  return core::commaSeparatedIDs(text, kArticleHostFilesMax);
}

Result<List> articleAttachmentPreviewRows(SqlRunner& db, const CallContext* hostCall, int64_t userID, int64_t articleID,
                                          bool verbose) {
  List out;
  // Without a user there is nothing to list, which gives an empty result and not an error.
  if (userID <= 0) return out;
  auto files = stores::listArticleHostFiles(db, {.userID = userID, .articleID = articleID}, kArticlePanelMaxRows);
  if (!files) return std::unexpected(files.error());

  // Without a configuration the rows are still listed, with their embed, image and thumbnail links
  // left empty.
  auto cfg = effectiveDrelmoConfig(db);
  for (const stores::ItemFile& file : *files) {
    const std::string& filename = file.originalFilename;
    const std::string& objectKey = file.objectKey;
    const std::string fileID = DrelmoResolveFileID(file.etag, objectKey);
    // For these rows the bucket column holds the detail slug, and the object key doubles as the
    // external link.
    const std::string slug(utf8::trimmedCopy(file.bucket));
    const bool isImage = drelmoIsImageFilename(filename, file.contentType);
    std::string embed, image, preview, thumb200;
    if (cfg) {
      DrelmoFileLinks links;
      links.FileID = fileID;
      links.ExternalLink = objectKey;
      links.DetailSlug = slug;
      if (!slug.empty()) links.DirectLink = DrelmoDirectLinkURL(cfg->BaseURL, slug);
      // This has to run before the embed and preview URLs are built, since both are made from
      // links.
      if (isImage && hostCall) drelmoEnrichMergeLinks(drelmoClientFor(*cfg, *hostCall), cfg->BaseURL, links, verbose);
      embed = DrelmoImageEmbedURL(cfg->BaseURL, links);
      if (isImage) {
        preview = DrelmoImagePreviewURL(cfg->BaseURL, 200, links);
        image = embed;
        // A 200-pixel thumbnail already in links is preferred; otherwise the computed preview URL
        // stands in.
        thumb200 = links.Thumb200.empty() ? preview : links.Thumb200;
      }
    }
    const int64_t size = file.sizeBytes;
    out.push_back(Map{
        {"id", file.id},
        {"filename", filename},
        {"external_link", objectKey},
        {"embed_url", embed},
        {"image_url", image},
        {"direct_link", embed},
        {"detail_slug", slug},
        {"thumb_url", preview},
        {"thumbnail_link_200", thumb200},
        {"size_bytes", size},
        {"size_human", formatBytesHuman(size)},
        {"is_image", isImage},
        {"remote_file_id", fileID},
        {"article_id", file.articleID},
    });
  }
  return out;
}

Result<std::vector<int64_t>> articleHostFileIDs(SqlRunner& db, int64_t userID, int64_t articleID, bool downloadsOnly) {
  // The last argument, 0, asks for no row limit, whereas the panel stops at kArticlePanelMaxRows.
  auto files =
      stores::listArticleHostFiles(db, {.userID = userID, .articleID = articleID, .downloadsOnly = downloadsOnly}, 0);
  if (!files) return std::unexpected(files.error());
  std::vector<int64_t> ids;
  ids.reserve(files->size());
  for (const stores::ItemFile& file : *files) ids.push_back(file.id);
  return ids;
}

Status articleSaveDrelmoFiles(SqlRunner& db, int64_t articleID, int64_t userID, const std::vector<int64_t>& boundIDs,
                              const std::vector<int64_t>& downloadIDs) {
  if (articleID <= 0 || userID <= 0) return {};
  // Releasing first is what frees rows dropped from the list: an article holding 4 and 5, saved
  // with 5 and 6, frees both and then binds 5 and 6, leaving 4 free.
  if (auto freed = stores::releaseArticleHostFiles(db, articleID, userID); !freed) {
    return std::unexpected(freed.error());
  }
  for (int64_t id : boundIDs) {
    if (id <= 0) continue;
    // The download flag is looked up per bound id, so an id found only in downloadIDs is not bound
    // at all.
    auto bound = stores::bindArticleHostFile(db, id, articleID, userID, listsID(downloadIDs, id));
    if (!bound) return std::unexpected(bound.error());
  }
  return {};
}

}  // namespace vt::services

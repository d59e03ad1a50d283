#include "services/filehost/article_attachments.h"

#include <algorithm>
#include <string>

#include "db/convert.h"
#include "platform/base/utf8.h"
#include "services/filehost/drelmo_files.h"
#include "services/item_files/row_field.h"

namespace vt {

namespace {

// Ready rows compare their status trimmed and in any case.
constexpr std::string_view kReady = "LOWER(TRIM(status)) = 'ready'";
constexpr std::string_view kArticleKinds = "kind IN ('article_image', 'article_attachment')";

bool contains(const std::vector<int64_t>& ids, int64_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The user's free rows (article 0 or less) or the rows bound to the article, by id.
void appendArticleScope(std::string& sql, SqlArgs& args, int64_t articleID) {
  if (articleID <= 0) {
    sql += " AND article_id IS NULL";
  } else {
    sql += " AND article_id = ?";
    args.push_back(articleID);
  }
  sql += " ORDER BY id ASC";
}

}  // namespace

std::vector<int64_t> parseArticleAttachmentIDs(std::string_view text) {
  std::vector<int64_t> ids;
  std::string_view rest = utf8::trimSpace(text);
  if (rest.empty()) return ids;
  while (true) {
    std::size_t comma = rest.find(',');
    int64_t id = parseInt64Clamped(utf8::trimSpace(rest.substr(0, comma)));
    if (id > 0 && !contains(ids, id)) ids.push_back(id);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return ids;
}

List articleAttachmentPreviewRows(SqlRunner* db, const CallContext& ctx, int64_t userID, int64_t articleID) {
  List out;
  if (!db || userID <= 0) return out;
  std::string sql =
      "SELECT id, original_filename, object_key, etag, bucket, size_bytes, content_type, article_id "
      "FROM vt_item_files WHERE user_id = ? AND storage = 'drelmo' AND " +
      std::string(kArticleKinds) + " AND " + std::string(kReady);
  SqlArgs args{userID};
  appendArticleScope(sql, args, articleID);
  sql += " LIMIT " + std::to_string(kArticlePanelMaxRows);
  auto rows = db->GetAllPrepared(sql, args);
  if (!rows) return out;

  auto cfg = effectiveDrelmoConfig(db);
  for (const Row& row : *rows) {
    const std::string filename = toString(rowField(row, "original_filename"));
    const std::string objectKey = toString(rowField(row, "object_key"));
    const std::string fileID = DrelmoResolveFileID(toString(rowField(row, "etag")), objectKey);
    const std::string slug(utf8::trimmedCopy(toString(rowField(row, "bucket"))));
    const bool isImage = drelmoIsImageFilename(filename, toString(rowField(row, "content_type")));
    std::string embed, image, preview, thumb200;
    if (cfg) {
      DrelmoFileLinks links;
      links.FileID = fileID;
      links.ExternalLink = objectKey;
      links.DetailSlug = slug;
      if (!slug.empty()) links.DirectLink = DrelmoDirectLinkURL(cfg->BaseURL, slug);
      if (isImage) drelmoEnrichMergeLinks(drelmoClientFor(*cfg, ctx), cfg->BaseURL, links);
      embed = DrelmoImageEmbedURL(cfg->BaseURL, links);
      if (isImage) {
        preview = DrelmoImagePreviewURL(cfg->BaseURL, 200, links);
        image = embed;
        thumb200 = links.Thumb200.empty() ? preview : links.Thumb200;
      }
    }
    const int64_t size = toInt64(rowField(row, "size_bytes"));
    out.push_back(Map{
        {"id", toInt64(rowField(row, "id"))},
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
        {"article_id", toInt64(rowField(row, "article_id"))},
    });
  }
  return out;
}

std::vector<int64_t> articleHostFileIDs(SqlRunner& db, int64_t userID, int64_t articleID, bool downloadsOnly) {
  std::string sql = "SELECT id FROM vt_item_files WHERE user_id = ? AND storage = 'drelmo' AND " + std::string(kReady) +
                    " AND " +
                    (downloadsOnly ? std::string("kind = 'article_attachment' AND is_article_download = 1")
                                   : std::string(kArticleKinds));
  SqlArgs args{userID};
  appendArticleScope(sql, args, articleID);
  std::vector<int64_t> ids;
  auto rows = db.GetAllPrepared(sql, args);
  if (!rows) return ids;
  for (const Row& row : *rows) ids.push_back(toInt64(rowField(row, "id")));
  return ids;
}

void articleSaveDrelmoFiles(SqlRunner* db, int64_t articleID, int64_t userID, const std::vector<int64_t>& boundIDs,
                            const std::vector<int64_t>& downloadIDs) {
  if (!db || articleID <= 0 || userID <= 0) return;
  (void)db->UpdatePrepared(
      "UPDATE vt_item_files SET article_id = NULL, is_article_download = 0 "
      "WHERE article_id = ? AND user_id = ? AND storage = 'drelmo' AND " +
          std::string(kArticleKinds),
      {articleID, userID});
  const std::string bind =
      "UPDATE vt_item_files SET article_id = ?, is_article_download = ? "
      "WHERE id = ? AND user_id = ? AND storage = 'drelmo' AND " +
      std::string(kArticleKinds) + " AND " + std::string(kReady) + " AND (article_id IS NULL OR article_id = ?)";
  for (int64_t id : boundIDs) {
    if (id <= 0) continue;
    (void)db->UpdatePrepared(bind, {articleID, contains(downloadIDs, id) ? 1 : 0, id, userID, articleID});
  }
}

}  // namespace vt

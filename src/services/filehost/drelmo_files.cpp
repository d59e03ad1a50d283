/*
 * Completes what is known about an upload held by the file host, inserts a row for it and returns
 * a map describing it. drelmoSaveReadyFile drives the path: it settles the name, type and file id,
 * turns away a non-image offered as an article image, lets drelmoEnrichMergeLinks ask the host for
 * missing links, inserts the row and hands the links to buildFilePayload. Without a usable
 * configuration the row is still inserted, but no lookup is made and no URL is built from a base.
 * Nothing is kept in memory between calls.
 */
#include "services/filehost/drelmo_files.h"

#include <cmath>
#include <ctime>

#include "platform/base/ascii.h"
#include "platform/base/format.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "services/item_files/safe_file_name.h"
#include "stores/articles/article_files.h"
#include "stores/items/item_record.h"

namespace vt::services {

using namespace db;
using namespace vt::net;

namespace {

// The text after the last ".", lower-cased; none when a "/" follows it.
std::string extensionOf(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string_view ext = name.substr(dot + 1);
  // The last dot may belong to a folder: "v1.2/readme" has no extension, while "a.tar.gz" gives
  // "gz" and "name." gives empty text.
  if (ext.find('/') != std::string_view::npos) return {};
  return lowerAscii(ext);
}

// A value already present wins, so the order of calls on one target sets the order of preference.
void fillIfEmpty(std::string& target, const std::string& value) {
  if (target.empty() && !value.empty()) target = value;
}

// Takes the links by value because it completes the slug and the direct link for the description
// alone; the row has been inserted by then and does not change.
Map buildFilePayload(SqlRunner& db, int64_t fileID, std::string_view kind, std::string_view filename,
                     DrelmoFileLinks links, bool isImage, int64_t size) {
  auto cfg = effectiveDrelmoConfig(db);
  if (std::string slug = DrelmoResolveDetailSlug(links); !slug.empty()) links.DetailSlug = slug;
  if (cfg && !links.DetailSlug.empty() && utf8::trimSpace(links.DirectLink).empty()) {
    links.DirectLink = DrelmoDirectLinkURL(cfg->BaseURL, links.DetailSlug);
  }
  std::string thumb = links.ThumbURL, embed, image;
  if (cfg) {
    embed = DrelmoImageEmbedURL(cfg->BaseURL, links);
    // A non-image keeps an empty image_url and whatever thumbnail its links already held;
    // embed_url is filled for both.
    if (isImage) {
      image = embed;
      if (thumb.empty()) thumb = DrelmoImagePreviewURL(cfg->BaseURL, 200, links);
    }
  }
  return Map{
      {"file_id", fileID},
      {"id", fileID},
      {"filename", std::string(filename)},
      {"size_bytes", size},
      {"size_human", formatBytesHuman(size)},
      {"external_link", links.ExternalLink},
      {"embed_url", embed},
      {"image_url", image},
      {"direct_link", embed},
      {"detail_slug", links.DetailSlug},
      {"thumb_url", thumb},
      {"thumbnail_link_200", links.Thumb200},
      {"thumbnail_link_800", links.Thumb800},
      {"thumbnail_api_200", links.ThumbAPI200},
      {"is_image", isImage},
      {"remote_file_id", links.FileID},
      {"kind", std::string(kind)},
  };
}

}  // namespace

std::string drelmoNormalizeKind(std::string_view kind) { return lowerAscii(utf8::trimSpace(kind)); }

bool drelmoArticleKindAllowed(std::string_view kind) {
  std::string k = drelmoNormalizeKind(kind);
  return k == kFileKindArticleImage || k == stores::kFileKindArticleAttachment;
}

// Either sign is enough: "photo.JPG" is an image whatever its content type, and "scan" is one when
// the type is "image/png".
bool drelmoIsImageFilename(std::string_view filename, std::string_view contentType) {
  static constexpr std::string_view kImageExtensions[] = {"jpg", "jpeg", "png", "gif", "webp", "bmp", "svg"};
  std::string ext = extensionOf(utf8::trimSpace(filename));
  for (std::string_view e : kImageExtensions) {
    if (ext == e) return true;
  }
  return lowerAscii(utf8::trimSpace(contentType)).starts_with("image/");
}

std::string formatBytesHuman(int64_t size) {
  if (size < 1024) return strf("%lld B", static_cast<long long>(size));
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(size) / 1024;
  int unit = 0;
  // Stopping at unit 3 keeps the index inside kUnits; a value still at 1024 TB or above is printed
  // as PB instead. For example, 5242880 bytes start as 5120 KB, are divided once and print as "5.0
  // MB".
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  if (value >= 1024) return strf("%.1f PB", value / 1024);
  // Kilobytes and values from 100 up drop the decimal: 1536 bytes are 1.5 KB and print as "2 KB".
  if (unit == 0 || value >= 100) return strf("%.0f %s", value, kUnits[unit]);
  return strf("%.1f %s", value, kUnits[unit]);
}

// Expects the extension without its dot. "bmp" and "svg" get the general type, so for such files
// without a content type the image test rests on the name.
std::string mimeFromExt(std::string_view extension) {
  std::string ext = lowerAscii(extension);
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "png") return "image/png";
  if (ext == "gif") return "image/gif";
  if (ext == "webp") return "image/webp";
  if (ext == "pdf") return "application/pdf";
  if (ext == "zip") return "application/zip";
  if (ext == "txt") return "text/plain";
  return "application/octet-stream";
}

DrelmoClient drelmoClientFor(const DrelmoRuntimeConfig& cfg, const CallContext& ctx) {
  // The timeout is not set here, so each request keeps the default limit of 120 seconds.
  return DrelmoClient{.context = ctx, .baseURL = cfg.BaseURL, .apiKey = cfg.APIKey};
}

void drelmoEnrichMergeLinks(const DrelmoClient& client, std::string_view baseURL, DrelmoFileLinks& links,
                            bool verbose) {
  // The lookup is keyed by file id; without one, given or found in the external link, the links
  // stay untouched.
  std::string fileID = DrelmoResolveFileID(links.FileID, links.ExternalLink);
  if (fileID.empty()) return;
  links.FileID = fileID;
  fillIfEmpty(links.ThumbURL, links.Thumb200);
  fillIfEmpty(links.ThumbURL, links.ThumbAPI200);
  // The request is saved when all three are known. The slug counts as known if it can be cut from
  // the page URL or the direct link, so a record lacking only DetailSlug itself need not trigger a
  // lookup.
  if (!links.Thumb200.empty() && !DrelmoResolveDetailSlug(links).empty() &&
      !utf8::trimSpace(links.DirectLink).empty()) {
    return;
  }
  auto reply = client.FetchAccessLinks(fileID);
  if (!reply) {
    if (verbose) logf("[drelmo/access-links] file_id=%s err=%s", fileID.c_str(), reply.error().message.c_str());
    return;
  }
  DrelmoFileLinks found = ParseAccessLinksData(reply->data);
  fillIfEmpty(links.DetailSlug, found.DetailSlug);
  fillIfEmpty(links.DirectLink, found.DirectLink);
  fillIfEmpty(links.ExternalLink, found.ExternalLink);
  fillIfEmpty(links.Thumb200, found.Thumb200);
  fillIfEmpty(links.Thumb800, found.Thumb800);
  fillIfEmpty(links.ThumbAPI200, found.ThumbAPI200);
  fillIfEmpty(links.ThumbAPI800, found.ThumbAPI800);
  fillIfEmpty(links.ThumbURL, found.ThumbURL);
  fillIfEmpty(links.FileViewURL, found.FileViewURL);
  // Reached with ThumbURL empty only if neither side had a 200 link, so the URL is built from the
  // file id. The early returns above skip this; drelmoSaveReadyFile covers images in that case.
  if (links.ThumbURL.empty()) links.ThumbURL = DrelmoImagePreviewURL(baseURL, 200, links);
}

Result<Map> drelmoSaveReadyFile(SqlRunner& db, const CallContext& ctx, int64_t userID, std::string_view kind,
                                std::string_view contentType, DrelmoFileLinks links, bool verbose) {
  auto cfg = effectiveDrelmoConfig(db);
  const std::string name = safeOriginalFilename(links.Filename);
  std::string type(utf8::trimSpace(contentType));
  if (type.empty()) type = mimeFromExt(extensionOf(name));
  // Resolved here as well because the enrichment runs only with a configuration, while the id is
  // stored in either case.
  links.FileID = DrelmoResolveFileID(links.FileID, links.ExternalLink);
  const bool isImage = links.IsImage || drelmoIsImageFilename(name, type);
  // Compared exactly, so the kind must arrive already normalized. The test comes before the lookup
  // and the insert, so a refusal costs no request and leaves no row.
  if (kind == kFileKindArticleImage && !isImage) return fail(std::string(kDrelmoImageOnly));
  if (cfg) drelmoEnrichMergeLinks(drelmoClientFor(*cfg, ctx), cfg->BaseURL, links, verbose);
  if (std::string slug = DrelmoResolveDetailSlug(links); !slug.empty()) links.DetailSlug = slug;
  if (isImage && links.ThumbURL.empty() && cfg) links.ThumbURL = DrelmoImagePreviewURL(cfg->BaseURL, 200, links);

  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  // The row's storage columns carry host values: the slug as bucket, the external link as object
  // key and the file id as etag. The links must therefore be complete before this point.
  auto id = stores::insertHostFile(db, userID, std::string(kind),
                                   {.bucket = links.DetailSlug,
                                    .objectKey = links.ExternalLink,
                                    .originalFilename = name,
                                    .sizeBytes = links.Size,
                                    .contentType = type,
                                    .etag = links.FileID},
                                   now);
  if (!id) return std::unexpected(id.error());
  const int64_t size = links.Size;
  return buildFilePayload(db, *id, kind, name, std::move(links), isImage, size);
}

}  // namespace vt::services

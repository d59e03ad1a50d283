#pragma once
// Files relayed to the file host, recorded as ready rows of vt_item_files owned by the uploader,
// and the file description the editor's script receives for each.
#include <cstdint>
#include <string>
#include <string_view>

#include "db/sql_runner.h"
#include "platform/base/error.h"
#include "platform/base/value.h"
#include "services/filehost/drelmo_client.h"
#include "services/filehost/drelmo_links.h"
#include "services/filehost/drelmo_settings.h"

namespace vt::services {

inline constexpr std::string_view kFileKindArticleImage = "article_image";

// "article_image" or "article_attachment" after trimming and lower-casing.
bool drelmoArticleKindAllowed(std::string_view kind);
std::string drelmoNormalizeKind(std::string_view kind);

bool drelmoIsImageFilename(std::string_view filename, std::string_view contentType);
// "1023 B", "2 KB", "5.0 MB", "150 MB".
std::string formatBytesHuman(int64_t size);
std::string mimeFromExt(std::string_view extension);

// A client for the effective settings, bounded by the caller's context.
DrelmoClient drelmoClientFor(const DrelmoRuntimeConfig& cfg, const net::CallContext& ctx);

// Fills missing links from the host's link lookup when the record lacks a thumbnail, a slug or
// a direct link; a failed lookup leaves them as they are (and is logged when verbose: the
// configuration's debug switch).
void drelmoEnrichMergeLinks(const DrelmoClient& client, std::string_view baseURL, DrelmoFileLinks& links, bool verbose);

// Error text when an "article_image" is not an image; nothing is stored then.
inline constexpr std::string_view kDrelmoImageOnly = "article_drelmo_image_only";

// Records a finished upload and gives its description for the script.
Result<Map> drelmoSaveReadyFile(db::SqlRunner& db, const net::CallContext& ctx, int64_t userID, std::string_view kind,
                                std::string_view contentType, DrelmoFileLinks links, bool verbose);

}  // namespace vt::services

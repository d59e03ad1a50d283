/*
 * Checks that a stored zip is still the object recorded at completion, lists its entries through
 * ranged reads and swaps them in for the file's old entry rows. Cheap checks on the row and
 * settings come first, then the row is marked as indexing, and only then is the store asked.
 * Clearing, inserting and the final mark share one transaction, so readers never see a
 * half-replaced list. Failures after the first row checks go through markArchiveIndexFailed, which
 * shortens the text, stores it and hands it back as an error.
 */
#include "services/archive_index/archive_index_worker.h"

#include <chrono>
#include <ctime>

#include "core/settings/site_settings.h"
#include "db/convert.h"
#include "db/transaction.h"
#include "platform/base/ascii.h"
#include "platform/base/format.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "platform/s3/s3_range_reader.h"
#include "platform/zip/zip_listing.h"
#include "services/outside_calls/outside_calls.h"
#include "services/storage/r2_object_store.h"
#include "services/storage/r2_settings.h"
#include "stores/items/archive_index_rows.h"
#include "stores/items/item_file_reads.h"

namespace vt::services {

using namespace db;
using namespace vt::core;
using namespace vt::net;
using namespace vt::zip;
using namespace vt::s3;

namespace {

// One limit for the whole conversation with the store: the object check and the ranged reads share
// the call made with it.
constexpr auto kListingDeadline = std::chrono::seconds(90);

// ETag headers carry the tag in double quotes. Both sides of a comparison pass through here, so
// "abc" with quotes and abc without them count as equal.
std::string unquote(std::string_view s) {
  while (s.starts_with('"')) s.remove_prefix(1);
  while (s.ends_with('"')) s.remove_suffix(1);
  return std::string(s);
}

// An upload URL can replace the object until it expires, also after the upload was completed: what
// gets indexed must still be the object whose tag and size the completion recorded.
Status sameObjectAsCompleted(const CallContext& call, const S3Client& client, std::string_view bucket,
                             const std::string& key, const std::string& etag, int64_t size) {
  // HEAD returns the tag and length without the body, so the check costs one small request
  // whatever the archive's size.
  auto reply = client.send("HEAD", bucket, key, {}, {}, "", call);
  if (!reply) return fail(reply.error().within("object check failed"));
  if (reply->status != 200) return fail(strf("object check failed: status %ld", static_cast<long>(reply->status)));
  // A row without a recorded tag skips this comparison and relies on the size alone.
  if (!etag.empty() && unquote(reply->header("etag")) != etag) return fail("object changed after upload");
  if (parseInt64Clamped(reply->header("content-length")) != size) return fail("object changed after upload");
  return {};
}

}  // namespace

// The limit counts bytes before the ellipsis, which adds three more in UTF-8, so a cut text can
// reach 483 bytes.
std::string indexErrorText(std::string_view text) {
  text = utf8::trimSpace(text);
  if (text.size() <= kIndexErrorMaxBytes) return std::string(text);
  std::size_t cut = 0;
  while (cut < text.size()) {
    // Steps over whole characters, and by at least one byte so that the loop always advances. With
    // 479 ASCII bytes followed by a two-byte character, next becomes 481, the loop stops and cut
    // stays at 479.
    std::size_t next = cut + std::max<std::size_t>(1, utf8::decode(text.substr(cut)).size);
    if (next > kIndexErrorMaxBytes) break;
    cut = next;
  }
  return std::string(text.substr(0, cut)) + "…";
}

Error markArchiveIndexFailed(SqlRunner& db, int64_t fileID, std::string_view text) {
  std::string stored = indexErrorText(text);
  // A mark that cannot be written is only logged, so the caller still gets the indexing failure
  // and not the database's.
  if (auto marked = stores::markArchiveFailed(db, fileID, stored); !marked) {
    logf("[archive_index] file_id=%lld failure mark: %s", static_cast<long long>(fileID),
         marked.error().message.c_str());
  }
  return Error{stored};
}

Status runArchiveIndex(Database& db, OutsideCallPlaces& places, const Config* config, int64_t fileID) {
  auto failWith = [&](std::string_view text) -> Status {
    return std::unexpected(markArchiveIndexFailed(db, fileID, text));
  };
  // A step that failed with an error of its own: the row keeps its text, the error goes on whole.
  auto failedBy = [&](const Error& cause) -> Status {
    (void)markArchiveIndexFailed(db, fileID, cause.message);
    return fail(cause);
  };
  const bool debugOn = config && config->app.debug;
  // Read early but tested only after the "ready" shortcut, so an archive already indexed succeeds
  // even when no store is configured.
  std::optional<R2Config> r2 = effectiveR2Config(db, config);

  auto fileRow = stores::itemFileByID(db, fileID);
  if (!fileRow) return std::unexpected(fileRow.error());
  if (!*fileRow) return fail("file not found");
  const stores::ItemFile& file = **fileRow;
  if (lowerAsciiTrimmed(file.kind) != "archive") return fail("not archive");
  if (lowerAsciiTrimmed(file.status) != "ready") return fail("file not ready");

  const std::string etag = unquote(file.etag);
  // Running again for the same object is a no-op. An empty tag proves nothing about the content,
  // so such a file is listed anew each time.
  if (lowerAsciiTrimmed(file.indexStatus) == "ready" && !etag.empty() && file.indexSourceEtag == etag) {
    return {};
  }
  // From here on a failure is written to the row, except when the indexing mark itself fails.
  if (!r2) return failWith("R2 not configured");
  const std::string key = SanitizeR2ObjectKey(file.objectKey);
  if (key.empty()) return failWith("invalid object key");
  const int64_t size = file.sizeBytes;
  if (size < 1) return failWith("invalid file size");
  std::string bucket(utf8::trimmedCopy(file.bucket));
  if (bucket.empty()) bucket = r2->bucket;
  // Taken once, so the entry rows and the final mark carry the same time.
  const int64_t startedAt = static_cast<int64_t>(std::time(nullptr));

  if (auto st = stores::markArchiveIndexing(db, fileID); !st) return std::unexpected(st.error());

  const int32_t maxFiles = siteConfigInt(db, "preview_max_files", kDefaultPreviewMaxFiles);
  const int32_t maxBytes = siteConfigInt(db, "preview_max_unzip_bytes", kDefaultPreviewMaxUnzipBytes);
  auto client = NewR2S3APIClient(r2->endpoint, r2->region, r2->accessKeyID, r2->secretAccessKey);
  if (!client) return failWith("R2 client error");
  // The index queue's workers are this work's own threads.
  auto call = places.ownThreadCall(OutsideService::ObjectStore, "archive index", kListingDeadline);
  if (!call) return failedBy(call.error());
  // Must come before the listing, since the reader is given the recorded size, and zip directories
  // are located from the end of the file.
  if (auto st = sameObjectAsCompleted(*call, **client, bucket, key, etag, size); !st) {
    return failedBy(st.error());
  }
  S3RangeReader reader(*client, bucket, key, size, *call);
  auto listing = ListZipFromReaderAt(reader, size, maxFiles, maxBytes);
  if (!listing) {
    if (debugOn) {
      logf("[archive_index] file_id=%lld parse err: %s", static_cast<long long>(fileID),
           listing.error().message.c_str());
    }
    return failedBy(listing.error());
  }

  // Converted before the transaction opens, so it stays short and holds no locks during the slow
  // reads.
  std::vector<stores::ArchiveEntry> entries;
  entries.reserve(listing->entries.size());
  for (const ArchiveZipEntry& e : listing->entries) {
    entries.push_back({e.relPath, e.isDir, e.sizeBytes, e.compressedSize});
  }
  // The failure mark goes through the pool, after the transaction is rolled back, so no lock of
  // ours stands in its way.
  const char* failedStep = "db tx begin failed";
  // Each step names itself before it runs, so after a failure failedStep tells where it stopped.
  // If the insert fails it reads "insert entry failed"; if all steps pass but the commit does not,
  // it reads "tx commit failed".
  Status stored = withTransaction(db, [&](Transaction& tx) -> Status {
    failedStep = "clear entries failed";
    if (auto st = stores::clearArchiveEntries(tx, fileID); !st) return st;
    failedStep = "insert entry failed";
    if (auto st = stores::insertArchiveEntries(tx, fileID, file.itemID, entries, startedAt); !st) return st;
    failedStep = "update status failed";
    // Stores the tag that the shortcut at the top of a later run compares with.
    if (auto marked = stores::markArchiveIndexed(tx, fileID, etag, startedAt); !marked) {
      return std::unexpected(marked.error());
    }
    failedStep = "tx commit failed";
    return {};
  });
  if (!stored) {
    (void)markArchiveIndexFailed(db, fileID, failedStep);
    // The row keeps only the step's name, while the caller also gets the database error behind it.
    return fail(stored.error().within(failedStep));
  }
  if (debugOn) {
    logf("[archive_index] file_id=%lld entries=%zu truncated=%s", static_cast<long long>(fileID),
         listing->entries.size(), listing->truncated ? "true" : "false");
  }
  return {};
}

}  // namespace vt::services

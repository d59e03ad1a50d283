/*
 * Turns rows of the stored-file table into ItemFile records. The select text and the row reader
 * form a pair: a query appends its own WHERE clause to the text, and the reader then takes each
 * column from the result by name, so the column order is free.
 */
#include "stores/items/item_file.h"

#include "db/convert.h"
#include "stores/items/item_record.h"

namespace vt::stores {

using namespace vt::db;

// The trailing space lets a WHERE clause follow directly. A column dropped here raises no error in
// itemFileFromRow, because rowColumn gives a null value for it.
const std::string_view kItemFileSelect =
    "SELECT id, item_id, article_id, user_id, kind, storage, bucket, object_key, original_filename, size_bytes, "
    "content_type, status, created_at, etag, index_status, index_source_etag FROM vt_item_files ";

ItemFile itemFileFromRow(const Row& row) {
  auto text = [&](std::string_view name) { return toString(rowColumn(row, name)); };
  auto number = [&](std::string_view name) { return toInt64(rowColumn(row, name)); };
  return ItemFile{.id = number("id"),
                  .itemID = number("item_id"),
                  .articleID = number("article_id"),
                  .userID = number("user_id"),
                  .kind = text("kind"),
                  .storage = text("storage"),
                  .bucket = text("bucket"),
                  .objectKey = text("object_key"),
                  .originalFilename = text("original_filename"),
                  .sizeBytes = number("size_bytes"),
                  .contentType = text("content_type"),
                  .status = text("status"),
                  .createdAt = number("created_at"),
                  .etag = text("etag"),
                  .indexStatus = text("index_status"),
                  .indexSourceEtag = text("index_source_etag")};
}

}  // namespace vt::stores

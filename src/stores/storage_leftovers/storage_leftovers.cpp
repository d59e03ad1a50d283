/*
 * Keeps a table of storage objects by bucket and key, with an attempt count and the last error.
 * Rows enter in bulk after a failure with one attempt counted, or singly with none. A caller lists
 * the older rows, then deletes each by id or notes another failure on it.
 */
#include "stores/storage_leftovers/storage_leftovers.h"

#include <algorithm>

#include "db/convert.h"
#include "stores/shared/row_fields.h"

namespace vt::stores {

using namespace vt::db;

namespace {

// The error texts of the store can be long; the row keeps their start.
constexpr std::size_t kErrorMaxBytes = 1000;

// Cuts at 1000 bytes or slightly before. If a two-byte character fills bytes 999 and 1000, the
// byte at 1000 is a continuation, so end steps back to 999 and the whole character is left out.
std::string errorText(std::string_view error) {
  std::size_t end = std::min(error.size(), kErrorMaxBytes);
  // Never cut inside a character: step back over continuation bytes, then drop the lead byte.
  if (end < error.size()) {
    while (end > 0 && (static_cast<unsigned char>(error[end]) & 0xC0) == 0x80) --end;
  }
  return std::string(error.substr(0, end));
}

}  // namespace

Status recordStorageLeftovers(SqlRunner& db, std::string_view bucket, const std::vector<std::string>& keys,
                              std::string_view error, int64_t now) {
  // No keys would leave VALUES without a row, which is invalid SQL, so nothing is run.
  if (keys.empty()) return {};
  std::string sql =
      "INSERT INTO vt_storage_leftovers (bucket, object_key, attempts, last_error, created_at, updated_at) VALUES ";
  SqlArgs args;
  const std::string text = errorText(error);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Each key adds one group of five placeholders and, below, five arguments in the same order. A
    // single INSERT carries them all.
    sql += i == 0 ? "(?, ?, 1, ?, ?, ?)" : ", (?, ?, 1, ?, ?, ?)";
    args.insert(args.end(), {std::string(bucket), keys[i], text, now, now});
  }
  auto inserted = db.InsertPrepared(sql, args);
  if (!inserted) return std::unexpected(inserted.error());
  return {};
}

// Starts at zero attempts with an empty error, unlike the bulk form, which counts a failed attempt
// already.
Result<int64_t> recordStorageLeftover(SqlRunner& db, std::string_view bucket, std::string_view key, int64_t now) {
  return db.InsertPrepared(
      "INSERT INTO vt_storage_leftovers (bucket, object_key, attempts, last_error, created_at, updated_at) VALUES (?, "
      "?, 0, '', ?, ?)",
      {std::string(bucket), std::string(key), now, now});
}

Result<std::vector<StorageLeftover>> listStorageLeftovers(SqlRunner& db, int64_t limit, int64_t recordedBefore) {
  // The comparison is strict: a row created exactly at recordedBefore is left out. Ordering by id
  // makes the limit take the lowest ids first.
  auto rows = db.GetAllPrepared(
      "SELECT id, bucket, object_key, attempts FROM vt_storage_leftovers WHERE created_at < ? ORDER BY id LIMIT ?",
      {recordedBefore, limit});
  if (!rows) return std::unexpected(rows.error());
  std::vector<StorageLeftover> out;
  out.reserve(rows->size());
  for (const Row& row : *rows) {
    out.push_back({.id = toInt64(field(row, "id")),
                   .bucket = toString(field(row, "bucket")),
                   .objectKey = toString(field(row, "object_key")),
                   .attempts = toInt64(field(row, "attempts"))});
  }
  return out;
}

Result<int64_t> deleteStorageLeftover(SqlRunner& db, int64_t id) {
  return db.DeletePrepared("DELETE FROM vt_storage_leftovers WHERE id = ?", {id});
}

Result<int64_t> noteStorageLeftoverFailure(SqlRunner& db, int64_t id, std::string_view error, int64_t now) {
  // The database does the increment, so two failures noted at once both count, and created_at
  // stays, leaving the row eligible for the next listing.
  return db.UpdatePrepared(
      "UPDATE vt_storage_leftovers SET attempts = attempts + 1, last_error = ?, updated_at = ? WHERE id = ?",
      {errorText(error), now, id});
}

}  // namespace vt::stores

/*
 * Stores and reads the embedding vectors of items and articles, one per owner and locale. Both
 * kinds share the same SQL: tablesOf picks the table names, id column and published status, and
 * each function builds its statement from them. A vector is switched off and on through its active
 * flag, so the stored data survives while its owner is hidden.
 */
#include "stores/ai/embedding_rows.h"

#include <string>
#include <utility>

#include "stores/articles/article_record.h"
#include "stores/items/item_record.h"
#include "stores/shared/row_fields.h"
#include "stores/shared/write_status.h"

namespace vt::stores {

using namespace vt::db;

namespace {

// The names are spliced into SQL because placeholders cannot stand for tables or columns; they
// must stay fixed literals, never request input.
struct OwnerTables {
  const char* records;
  const char* vectors;
  const char* idColumn;
  int64_t published;
};

// Whatever is not an Item is treated as an article, so a new owner kind needs its own branch here.
OwnerTables tablesOf(EmbeddingOwner owner) {
  if (owner == EmbeddingOwner::Item) {
    return {"vt_items", "vt_item_embeddings", "item_id", code(ItemStatus::Published)};
  }
  return {"vt_articles", "vt_article_embeddings", "article_id", std::to_underlying(ArticleStatus::Published)};
}

}  // namespace

// Three outcomes: an error when the query fails, an empty optional when the owner does not exist,
// and otherwise whether its status is the published one. Callers must check that the optional
// holds a value before reading the bool.
Result<std::optional<bool>> embeddingOwnerPublished(SqlRunner& db, EmbeddingOwner owner, int64_t id) {
  const OwnerTables t = tablesOf(owner);
  auto row = db.GetRowPrepared(std::string("SELECT id, status FROM ") + t.records + " WHERE id = ?", {id});
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<bool>{};
  return std::optional<bool>{intField(**row, "status") == t.published};
}

// Returns the hash, provider and active flag but not the vector itself, enough to compare a stored
// embedding with new content without loading vec_json.
Result<std::optional<StoredEmbedding>> readEmbedding(SqlRunner& db, EmbeddingOwner owner, int64_t id,
                                                     std::string_view locale) {
  const OwnerTables t = tablesOf(owner);
  auto row = db.GetRowPrepared(std::string("SELECT content_hash, provider_id, active FROM ") + t.vectors + " WHERE " +
                                   t.idColumn + " = ? AND locale = ?",
                               {id, std::string(locale)});
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<StoredEmbedding>{};
  return std::optional<StoredEmbedding>{StoredEmbedding{
      textField(**row, "content_hash"), intField(**row, "provider_id"), intField(**row, "active") == 1}};
}

// There is no locale condition, so one call switches off the owner's vectors in every locale.
Status deactivateEmbeddings(SqlRunner& db, EmbeddingOwner owner, int64_t id, int64_t now) {
  const OwnerTables t = tablesOf(owner);
  return writeStatus(db.UpdatePrepared(
      std::string("UPDATE ") + t.vectors + " SET active = 0, updated_at = ? WHERE " + t.idColumn + " = ?", {now, id}));
}

// Works on one locale, unlike deactivateEmbeddings, and leaves the vector, hash and provider as
// stored. It creates no row: a locale without one needs upsertEmbedding.
Status reactivateEmbedding(SqlRunner& db, EmbeddingOwner owner, int64_t id, std::string_view locale, int64_t now) {
  const OwnerTables t = tablesOf(owner);
  return writeStatus(db.UpdatePrepared(std::string("UPDATE ") + t.vectors + " SET active = 1, updated_at = ? WHERE " +
                                           t.idColumn + " = ? AND locale = ?",
                                       {now, id, std::string(locale)}));
}

// Inserts the vector, or overwrites the existing one when the insert hits a unique key. Both paths
// set active to 1, so storing a new vector also revives one that was switched off. The literal 1
// takes no parameter, hence eight bound values for nine columns; the update path reuses them
// through VALUES().
Status upsertEmbedding(SqlRunner& db, EmbeddingOwner owner, int64_t id, std::string_view locale, const NewEmbedding& e,
                       int64_t now) {
  const OwnerTables t = tablesOf(owner);
  return writeStatus(db.UpdatePrepared(
      std::string("INSERT INTO ") + t.vectors + " (" + t.idColumn +
          ", locale, provider_id, model, dim, vec_json, content_hash, active, updated_at) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, 1, ?) ON DUPLICATE KEY UPDATE provider_id = VALUES(provider_id), "
          "model = VALUES(model), dim = VALUES(dim), vec_json = VALUES(vec_json), "
          "content_hash = VALUES(content_hash), active = 1, updated_at = VALUES(updated_at)",
      {id, std::string(locale), e.providerID, e.model, e.dim, e.vecJSON, e.contentHash, now}));
}

}  // namespace vt::stores

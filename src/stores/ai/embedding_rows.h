#pragma once
// The search vectors of items and articles (vt_item_embeddings, vt_article_embeddings): one row per
// record and locale, active while the record is published.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/sql_runner.h"
#include "platform/base/error.h"

namespace vt::stores {

enum class EmbeddingOwner { Item, Article };

// Whether the item or article is published; none when it is missing.
[[nodiscard]] Result<std::optional<bool>> embeddingOwnerPublished(db::SqlRunner& db, EmbeddingOwner owner, int64_t id);

struct StoredEmbedding {
  std::string contentHash;
  int64_t providerID = 0;
  bool active = false;
};

struct NewEmbedding {
  int64_t providerID = 0;
  std::string model;
  int64_t dim = 0;
  std::string vecJSON;
  std::string contentHash;
};

[[nodiscard]] Result<std::optional<StoredEmbedding>> readEmbedding(db::SqlRunner& db, EmbeddingOwner owner, int64_t id,
                                                                   std::string_view locale);
// Every locale's row of the record.
[[nodiscard]] Status deactivateEmbeddings(db::SqlRunner& db, EmbeddingOwner owner, int64_t id, int64_t now);
[[nodiscard]] Status reactivateEmbedding(db::SqlRunner& db, EmbeddingOwner owner, int64_t id, std::string_view locale,
                                         int64_t now);
// Inserts or replaces the locale's row, active.
[[nodiscard]] Status upsertEmbedding(db::SqlRunner& db, EmbeddingOwner owner, int64_t id, std::string_view locale,
                                     const NewEmbedding& embedding, int64_t now);

}  // namespace vt::stores

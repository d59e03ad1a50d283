#pragma once
// A process-wide count of committed writes to items, their tags and tag relations and the item
// dictionaries. Caches of data derived from them remember the count they were read at and read
// afresh once it moved.
#include <cstdint>

namespace vt::services {

// Call after the write is committed: a reader that refills a cache between an earlier call
// and the commit would otherwise keep the old rows.
void noteCatalogueWrite();
uint64_t catalogueWriteCount();

// The same for the like, dislike and download figures on item rows, which only the caches that
// show them (card lists, rankings) follow.
void noteCatalogueCounterWrite();
uint64_t catalogueCounterWriteCount();

// The same for writes that change which articles are public, when they were published or which
// tags they carry, which only the caches of tagged articles follow.
void noteArticleWrite();
uint64_t articleWriteCount();

}  // namespace vt::services

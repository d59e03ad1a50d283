/*
 * Collects an item's categories, databases, tags, language and system in one immutable record and
 * keeps it for later views. keptItemFacets looks the record up among the kept reads and calls
 * readItemFacets when it has to be made. Callers share the same record through a pointer to const,
 * so it must not be changed after it is returned.
 */
#include "catalogue/item_facets.h"

#include <string>

#include "db/kept/kept_reads.h"
#include "db/kept/kept_values.h"
#include "services/tags/tag_parse.h"
#include "stores/items/item_relations.h"
#include "stores/tags/tag_registry.h"
#include "stores/tags/tag_relations.h"

namespace vt::catalogue {

using namespace vt::db;
using namespace vt::services;

namespace {

Result<std::optional<stores::DictNames>> enabledNames(SqlRunner& db, stores::DictTable table, int64_t id) {
  // An id that is not positive means nothing is chosen. It succeeds with no value and runs no
  // query, which the caller can tell apart from a failed read.
  if (id <= 0) return std::optional<stores::DictNames>{};
  return stores::dictNamesByID(db, table, id, stores::DictRowScope::Enabled);
}

Result<std::shared_ptr<const ItemFacets>> readItemFacets(SqlRunner& db, int64_t itemID, int64_t languageID,
                                                         int64_t osID) {
  auto facets = std::make_shared<ItemFacets>();
  ItemFacets& out = *facets;
  // Each read returns on its error, so a partly filled record is never handed out.
  auto categories = stores::itemShownCategories(db, itemID);
  if (!categories) return std::unexpected(categories.error());
  out.categories = std::move(*categories);
  auto databases = stores::itemShownDatabases(db, itemID);
  if (!databases) return std::unexpected(databases.error());
  out.databases = std::move(*databases);
  auto tags = stores::listLegacyItemTags(db, itemID);
  if (!tags) return std::unexpected(tags.error());
  out.tags = std::move(*tags);
  // The keys are normalised before the registry is asked, and the set folds tags whose keys
  // normalise alike into one lookup.
  std::set<std::string> keys;
  for (const stores::TagLabel& tag : out.tags) keys.insert(NormalizeTagKey(tag.key));
  auto enabled = stores::enabledTagKeys(db, keys);
  if (!enabled) return std::unexpected(enabled.error());
  out.enabledTagKeys = std::move(*enabled);
  auto language = enabledNames(db, stores::DictTable::CodeLangs, languageID);
  if (!language) return std::unexpected(language.error());
  out.language = std::move(*language);
  auto os = enabledNames(db, stores::DictTable::OS, osID);
  if (!os) return std::unexpected(os.error());
  out.os = std::move(*os);
  return facets;
}

using KeptFacetReads = KeptReads<std::shared_ptr<const ItemFacets>>;

// The groups name the changes that make a kept record stale. A new query in readItemFacets on data
// outside items and dictionaries needs its group added here, or views would go on showing old
// values.
struct KeptFacets {
  explicit KeptFacets(KeptValues& kept)
      : reads(kept.changes(), 4096, groups(ChangeGroup::Items, ChangeGroup::Dicts),
              kept.offPathReads(KeptKind::ItemFacets)) {}
  KeptFacetReads reads;
};

}  // namespace

Result<std::shared_ptr<const ItemFacets>> keptItemFacets(SqlRunner& db, int64_t itemID, int64_t languageID,
                                                         int64_t osID) {
  auto read = [&db, itemID, languageID, osID] { return readItemFacets(db, itemID, languageID, osID); };
  KeptFacets* kept = keptOf<KeptFacets>(db);
  // With nowhere to keep values the record is read directly. Otherwise item 42 with language 3 and
  // no system is kept under "42:3:0", and a change to language 5 looks under "42:5:0" instead.
  if (!kept) return read();
  // The language and system are columns of the item row, read afresh on each view: part of the key.
  return kept->reads.getOrError(std::to_string(itemID) + ':' + std::to_string(languageID) + ':' + std::to_string(osID),
                                read, heldUnlessRowChanged<std::shared_ptr<const ItemFacets>>(itemID));
}

}  // namespace vt::catalogue

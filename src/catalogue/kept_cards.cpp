/*
 * Serves item cards from records held between calls and reads the others from the database in one
 * statement. keptCardsByIDs turns ids into shared card records, and cardsOf then makes the page
 * values from those records under a CardLook. Each record holds on to the values made from it, one
 * per look. When keptOf finds no kept set for the runner, the same path runs with all ids missing
 * and nothing stored.
 */
#include "catalogue/kept_cards.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/item_card.h"
#include "db/kept/kept_reads.h"
#include "db/kept/kept_values.h"

namespace vt::catalogue {

using namespace vt::db;

namespace {

// About 3 KB a card record, and as much again for each look its cards were made under.
struct KeptCards {
  explicit KeptCards(KeptValues& kept)
      : reads(kept.changes(), 2048, groups(ChangeGroup::Items, ChangeGroup::ItemCounters, ChangeGroup::Dicts),
              kept.offPathReads(KeptKind::Cards)) {}
  KeptReads<KeptCardPtr> reads;
};

// The aged cards read again in one statement, off the reader's path.
void rereadAgedCards(SqlRunner& db, KeptCards& kept, std::vector<std::string> aged) {
  // The ids are parsed before aged is moved into the call below. Lookups use std::to_string(id) as
  // the key, so "42" turns back into 42.
  std::vector<int64_t> ids;
  ids.reserve(aged.size());
  for (const std::string& key : aged) ids.push_back(std::stoll(key));
  kept.reads.rereadAgedOffPath(
      std::move(aged),
      [&db, ids = std::move(ids)]() -> std::optional<std::vector<std::pair<std::string, KeptCardPtr>>> {
        auto read = stores::cardsByIDs(db, ids);
        // No list at all tells a failed read apart from an empty list, which means that none of
        // the ids exist any more.
        if (!read) return std::nullopt;
        std::vector<std::pair<std::string, KeptCardPtr>> out;
        out.reserve(read->size());
        for (stores::ItemCard& record : *read) {
          std::string key = std::to_string(record.id);
          out.emplace_back(std::move(key), std::make_shared<const KeptCard>(std::move(record)));
        }
        return out;
      },
      [](const std::string& key) { return heldUnlessRowChanged<KeptCardPtr>(std::stoll(key)); });
}

}  // namespace

CardLook::CardLook(bool showFilters, std::string_view publicBase, std::string_view locale, std::string_view refSecret)
    : showFilters(showFilters), publicBase(publicBase), locale(locale), refSecret(refSecret) {
  // The line breaks keep neighbouring fields apart: base "a" with locale "bc" would otherwise give
  // the same key as base "ab" with locale "c".
  key.append(showFilters ? "1" : "0").append(1, '\n').append(publicBase).append(1, '\n').append(locale);
  key.append(1, '\n').append(refSecret);
}

Value KeptCard::card(const CardLook& look) const {
  // The key has to cover all that itemCardValues takes besides the record, or two looks would
  // share one value.
  return cards_.get(look.key, [&] {
    return Value(itemCardValues(record_, look.showFilters, look.publicBase, look.locale, look.refSecret));
  });
}

Result<std::vector<KeptCardPtr>> keptCardsByIDs(SqlRunner& db, std::span<const int64_t> ids) {
  KeptCards* kept = keptOf<KeptCards>(db);
  // Taken before the lookups and the read, so that a record is never stamped later than it was
  // read.
  const auto stamp = kept ? kept->reads.stamp() : KeptReads<KeptCardPtr>::Stamp{};
  std::map<int64_t, KeptCardPtr> byID;
  std::vector<int64_t> missing;
  std::vector<std::string> aged;
  for (int64_t id : ids) {
    if (!kept) {
      missing.push_back(id);
    } else if (auto card = kept->reads.find(std::to_string(id), heldUnlessRowChanged<KeptCardPtr>(id), &aged)) {
      byID.insert_or_assign(id, std::move(*card));
    } else {
      missing.push_back(id);
    }
  }
  // Only find fills aged, and it runs only with a kept set, so kept is not null here.
  if (!aged.empty()) rereadAgedCards(db, *kept, std::move(aged));
  if (!missing.empty()) {
    auto read = stores::cardsByIDs(db, missing);
    // A failed read fails the whole call, even when other cards were found.
    if (!read) return std::unexpected(read.error());
    for (stores::ItemCard& record : *read) {
      const int64_t id = record.id;
      auto card = std::make_shared<const KeptCard>(std::move(record));
      if (kept) kept->reads.keep(std::to_string(id), card, stamp);
      byID.insert_or_assign(id, std::move(card));
    }
  }
  std::vector<KeptCardPtr> out;
  out.reserve(ids.size());
  // Walking ids instead of the map restores the caller's order and repeats: ids 7, 3, 7 give three
  // entries, the two for 7 sharing one card.
  for (int64_t id : ids) {
    // An item gone since its id was read is left out.
    if (auto it = byID.find(id); it != byID.end()) out.push_back(it->second);
  }
  return out;
}

List cardsOf(const std::vector<KeptCardPtr>& kept, const CardLook& look) {
  List out;
  out.reserve(kept.size());
  for (const KeptCardPtr& card : kept) out.push_back(card->card(look));
  return out;
}

}  // namespace vt::catalogue

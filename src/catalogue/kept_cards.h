#pragma once
// Cards kept between requests by item id (see db/kept/kept_reads.h): the lists page through
// kept ids, so a page's cards are mostly read already. A card is renewed when its item's rows or
// figures change, or a dictionary.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/kept_views.h"
#include "db/sql_runner.h"
#include "stores/items/item_cards.h"

namespace vt::catalogue {

// What a card is made under besides its record (see itemCardValues); the views borrowed must
// outlive the look.
struct CardLook {
  CardLook(bool showFilters, std::string_view publicBase, std::string_view locale, std::string_view refSecret);
  bool showFilters;
  std::string_view publicBase;
  std::string_view locale;
  std::string_view refSecret;
  std::string key;  // all four, telling the cards made under different looks apart
};

// A kept card record and the template cards made from it, which are renewed with it.
class KeptCard {
 public:
  explicit KeptCard(stores::ItemCard record) : record_(std::move(record)) {}
  const stores::ItemCard& record() const { return record_; }
  // The card under look (a map).
  Value card(const CardLook& look) const;

 private:
  stores::ItemCard record_;
  KeptViews cards_;
};
using KeptCardPtr = std::shared_ptr<const KeptCard>;

// The cards of the ids that exist, in the order of `ids`; the ones not kept are read in one
// statement.
Result<std::vector<KeptCardPtr>> keptCardsByIDs(db::SqlRunner& db, std::span<const int64_t> ids);

// The cards of `kept` under look, in order.
List cardsOf(const std::vector<KeptCardPtr>& kept, const CardLook& look);

}  // namespace vt::catalogue

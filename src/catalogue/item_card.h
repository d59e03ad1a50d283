#pragma once
// Item cards: the display-ready record of one item in every public list, built from the store's
// card (stores/items/item_cards.h).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/value.h"
#include "stores/items/item_cards.h"

namespace vt::catalogue {

// The template's card of one item, with labels in `locale`. `showFilters` is the filter-panel
// flag; `publicBase` the object store's public base address; `refSecret` the request's reference
// secret.
Map itemCardValues(const stores::ItemCard& card, bool showFilters, std::string_view publicBase, std::string_view locale,
                   std::string_view refSecret);

std::string publicResourceKindLabel(int64_t itemType, int64_t codeKind, std::string_view locale);
std::string codeKindLabel(int64_t codeKind, std::string_view locale);
std::string browseCornerLabel(const stores::ItemCard& card, bool hideCategory, std::string_view locale);
std::string browseLicenseLabel(int64_t licenseType, std::string_view locale);
// Base and key joined by exactly one "/"; empty when either is blank. The key is not escaped.
std::string browseListThumbURL(std::string_view base, std::string_view key);
// Split at ",", parts trimmed, blank parts dropped.
std::vector<std::string> browseSplitTrimCSV(std::string_view text);
// "/soft/<ref>" under `refSecret`, or "#" when the reference cannot be made.
std::string itemDetailURL(int64_t id, std::string_view refSecret);

}  // namespace vt::catalogue

#pragma once
// The short item lists of the public pages: the home page's featured and latest cards and the
// top-download rankings beside the browse results.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/config/config.h"
#include "db/sql_runner.h"
#include "platform/base/value.h"

namespace vt::catalogue {

inline constexpr int kHomeListSize = 6;

// The object store's public base address for thumbnails; `config` may be null (none loaded).
std::string publicThumbBase(db::SqlRunner& db, const core::Config* config);

// The six newest recommended, and the six newest, published items as cards, their thumbnails
// under `thumbBase` (see publicThumbBase), linked under `refSecret`.
struct HomeLists {
  List featured;
  List latest;
};
Result<HomeLists> homeLoadLists(db::SqlRunner& db, bool showFilters, std::string_view thumbBase,
                                std::string_view locale, std::string_view refSecret);

// The most downloaded published items of type 1 or 2, newest first among equal counts, as
// ranking entries (ID, Title, Version, DownloadCount, ItemType, ItemTypeLabel, DetailURL).
Result<List> browseRankingTop(db::SqlRunner& db, int64_t itemType, int64_t limit, std::string_view locale,
                              std::string_view refSecret);

}  // namespace vt::catalogue

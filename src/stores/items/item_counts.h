#pragma once
// How many items there are: the back office's badges and the daily report.
#include <cstdint>
#include <vector>

#include "db/sql_runner.h"
#include "stores/items/item_record.h"
#include "stores/shared/day_counts.h"

namespace vt::stores {

[[nodiscard]] Result<int64_t> countAllItems(db::SqlRunner& db);
[[nodiscard]] Result<int64_t> countItemsInStatus(db::SqlRunner& db, ItemStatus status);
[[nodiscard]] Result<int64_t> countPendingItems(db::SqlRunner& db);
// Created at or after from (and before to).
[[nodiscard]] Result<int64_t> countItemsCreatedSince(db::SqlRunner& db, int64_t from);
[[nodiscard]] Result<int64_t> countItemsCreatedBetween(db::SqlRunner& db, int64_t from, int64_t to);
// Items of the type created per database day within [start, end] (both included).
[[nodiscard]] Result<std::vector<DayCount>> countItemsPerDay(db::SqlRunner& db, ItemType type, int64_t start,
                                                             int64_t end);

}  // namespace vt::stores

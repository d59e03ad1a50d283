/*
 * Serves two back office lists of items, the audit queue and the general list, each as a total and
 * as one page. The overload of where chosen by the filter type writes the conditions and collects
 * their values, and total and page call the same one, so they agree on which items match. Both
 * pages read the same columns and go through the same conversion; they differ in their conditions
 * and in their order.
 */
#include "stores/items/item_admin_list.h"

#include "stores/items/item_record.h"
#include "stores/shared/row_count.h"
#include "stores/shared/row_fields.h"
#include "stores/shared/row_page.h"

namespace vt::stores {

using namespace vt::db;

namespace {

// The tab supplies the WHERE with its status condition, and the optional filters add to it with
// AND. Values are appended in the order of the placeholders: the Offline tab with owner 7 and
// title "cad" gives the Offline code, 7 and "%cad%".
std::string where(const AdminItemFilter& f, SqlArgs& args) {
  using Tab = AdminItemFilter::Tab;
  std::string sql;
  // Recommended is narrower than Published: it asks for the same status and the recommend flag as
  // well.
  switch (f.tab) {
    case Tab::PublishedOrOffline:
      sql = " WHERE i.status IN (?, ?)";
      args.emplace_back(code(ItemStatus::Published));
      args.emplace_back(code(ItemStatus::Offline));
      break;
    case Tab::Offline:
      sql = " WHERE i.status = ?";
      args.emplace_back(code(ItemStatus::Offline));
      break;
    case Tab::Recommended:
      sql = " WHERE i.status = ? AND i.is_recommend = 1";
      args.emplace_back(code(ItemStatus::Published));
      break;
    case Tab::Published:
      sql = " WHERE i.status = ?";
      args.emplace_back(code(ItemStatus::Published));
      break;
  }
  if (f.userID) {
    sql += " AND i.user_id = ?";
    args.emplace_back(*f.userID);
  }
  if (!f.titleContains.empty()) {
    sql += " AND i.title LIKE ?";
    args.emplace_back("%" + f.titleContains + "%");
  }
  return sql;
}

// " AND ..." conditions with their arguments, after a leading always-true condition.
std::string where(const AuditQueueFilter& f, SqlArgs& args) {
  std::string sql = " WHERE 1=1";
  // Three optional filters of the same form: with status and userID set and itemType empty, the
  // text gains " AND i.status = ? AND i.user_id = ?" and args two values in that order. The column
  // names are fixed literals here; only values are bound.
  for (auto [column, value] :
       {std::pair{"i.status", &f.status}, std::pair{"i.item_type", &f.itemType}, std::pair{"i.user_id", &f.userID}}) {
    // The pointer leads to an optional in the filter; an unset one adds neither text nor argument,
    // while a set value of 0 is still compared.
    if (!*value) continue;
    sql += std::string(" AND ") + column + " = ?";
    args.emplace_back(**value);
  }
  if (!f.titleContains.empty()) {
    sql += " AND i.title LIKE ?";
    args.emplace_back("%" + f.titleContains + "%");
  }
  // Zero or less means no lower bound, and likewise no upper bound below.
  if (f.createdFrom > 0) {
    sql += " AND i.created_at >= ?";
    args.emplace_back(f.createdFrom);
  }
  if (f.createdTo > 0) {
    // Includes the given second itself, so a range that ends with a day passes its last second.
    sql += " AND i.created_at <= ?";
    args.emplace_back(f.createdTo);
  }
  return sql;
}

// The columns both lists read, from vt_items i joined to its owner as u; rows for entriesOf.
constexpr std::string_view kEntryColumns =
    "SELECT i.id, i.item_type, i.title, i.version, i.status, i.user_id, u.username, i.created_at, i.updated_at, "
    "i.is_recommend, i.access_mode, i.price_cents, i.price_currency, i.download_count "
    "FROM vt_items i LEFT JOIN vt_users u ON u.id = i.user_id";

// Takes the query's result as it comes, so a failed query passes through as the error and the page
// functions need no check of their own.
Result<std::vector<AdminItemEntry>> entriesOf(Result<std::vector<Row>> rows) {
  if (!rows) return std::unexpected(rows.error());
  std::vector<AdminItemEntry> out;
  out.reserve(rows->size());
  for (const Row& row : *rows) {
    // Reads fields by column name, so each name here must stay in kEntryColumns, as must the
    // columns that itemHeadingFromRow reads.
    out.push_back(AdminItemEntry{.item = itemHeadingFromRow(row),
                                 .userID = intField(row, "user_id"),
                                 .userName = textField(row, "username"),
                                 .createdAt = intField(row, "created_at"),
                                 .updatedAt = intField(row, "updated_at"),
                                 .isRecommend = intField(row, "is_recommend"),
                                 .accessMode = intField(row, "access_mode"),
                                 .priceCents = intField(row, "price_cents"),
                                 .priceCurrency = textField(row, "price_currency"),
                                 .downloadCount = intField(row, "download_count")});
  }
  return out;
}

}  // namespace

Result<int64_t> countAuditQueue(SqlRunner& db, const AuditQueueFilter& filter) {
  SqlArgs args;
  const std::string conditions = where(filter, args);
  // Counts without the join to the owner: no condition names u, but all of them need the alias i.
  return countRows(db, "SELECT COUNT(*) FROM vt_items i" + conditions, args);
}

Result<std::vector<AdminItemEntry>> auditQueuePage(SqlRunner& db, const AuditQueueFilter& filter, int64_t limit,
                                                   int64_t offset) {
  SqlArgs args;
  // Built in a statement of its own because args is moved in the call below; the order in which
  // call arguments are evaluated is not fixed, so the values must be complete before that.
  const std::string conditions = where(filter, args);
  // Newest submissions first; the id keeps items of the same second in a fixed order, so that
  // pages do not overlap.
  return entriesOf(pageRows(db, std::string(kEntryColumns) + conditions + " ORDER BY i.created_at DESC, i.id DESC",
                            std::move(args), limit, offset));
}

Result<int64_t> countAdminItems(SqlRunner& db, const AdminItemFilter& filter) {
  SqlArgs args;
  const std::string conditions = where(filter, args);
  return countRows(db, "SELECT COUNT(*) FROM vt_items i" + conditions, args);
}

Result<std::vector<AdminItemEntry>> adminItemsPage(SqlRunner& db, const AdminItemFilter& filter, int64_t limit,
                                                   int64_t offset) {
  SqlArgs args;
  const std::string conditions = where(filter, args);
  // Sorted by last change and not by creation, so an edited item moves to the top of this list.
  return entriesOf(pageRows(db, std::string(kEntryColumns) + conditions + " ORDER BY i.updated_at DESC, i.id DESC",
                            std::move(args), limit, offset));
}

}  // namespace vt::stores

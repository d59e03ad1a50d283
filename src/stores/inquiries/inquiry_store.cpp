/*
 * Stores inquiries, moves their status and reads them back singly, in pages or as counts. The list
 * and its total build their WHERE text with the same helper, so both apply the same filter; that
 * helper also appends the bound values, which must stay in the order of the placeholders. Single
 * and listed inquiries share one SELECT and one row converter, so a column added to the one must
 * be added to the other.
 */
#include "stores/inquiries/inquiry_store.h"

#include "db/convert.h"
#include "stores/shared/row_count.h"

namespace vt::stores {

using namespace vt::db;

namespace {

// Expects the column names of kInquirySelect, including the alias user_name. The status number is
// cast without a range check, so a code outside the enum comes through as an unnamed value.
InquiryRecord inquiryFromRow(const Row& row) {
  InquiryRecord out{.id = toInt64(row.at("id")),
                    .userID = toInt64(row.at("user_id")),
                    .contact = toString(row.at("contact")),
                    .description = toString(row.at("description")),
                    .ip = toString(row.at("ip")),
                    .userAgent = toString(row.at("user_agent")),
                    .status = static_cast<InquiryStatus>(toInt64(row.at("status"))),
                    .createdAt = toInt64(row.at("created_at")),
                    .userName = std::nullopt};
  // The LEFT JOIN yields NULL here when no account has the inquiry's user_id; the name then stays
  // unset instead of becoming an empty text.
  if (const Value& name = row.at("user_name"); !name.isNull()) out.userName = toString(name);
  return out;
}

// A LEFT JOIN keeps the inquiries of guests and of deleted accounts, which an inner join would
// drop.
constexpr const char* kInquirySelect =
    "SELECT s.id, s.user_id, s.contact, s.description, s.ip, s.user_agent, s.status, s.created_at, "
    "u.username AS user_name FROM vt_source_inquiries s LEFT JOIN vt_users u ON u.id = s.user_id";

// Returns the WHERE clause and appends its values to args in placeholder order. Keyword "cad" with
// status 2 gives args "%cad%", "%cad%", 2. The table must carry the alias s in the statement this
// is added to.
std::string conditions(const InquiryQuery& query, SqlArgs& args) {
  // The always-true condition lets each filter below start with AND, whichever of them is present.
  std::string where = " WHERE 1 = 1";
  if (!query.keyword.empty()) {
    where += " AND (s.contact LIKE ? OR s.description LIKE ?)";
    // The pattern is bound twice because the clause has one placeholder for the contact and one
    // for the description.
    args.insert(args.end(), {"%" + query.keyword + "%", "%" + query.keyword + "%"});
  }
  if (query.status) {
    where += " AND s.status = ?";
    args.push_back(*query.status);
  }
  return where;
}

}  // namespace

// The literal 1 in VALUES is InquiryStatus::Pending, and the six arguments fill the remaining
// columns.
Result<int64_t> insertInquiry(SqlRunner& db, const NewInquiry& inquiry) {
  return db.InsertPrepared(
      "INSERT INTO vt_source_inquiries (user_id, contact, description, ip, user_agent, status, created_at) "
      "VALUES (?, ?, ?, ?, ?, 1, ?)",
      {inquiry.userID, inquiry.contact, inquiry.description, inquiry.ip, inquiry.userAgent, inquiry.createdAt});
}

Result<int64_t> setInquiryStatus(SqlRunner& db, int64_t inquiryID, InquiryStatus status) {
  return db.UpdatePrepared("UPDATE vt_source_inquiries SET status = ? WHERE id = ?",
                           {static_cast<int64_t>(status), inquiryID});
}

Result<std::optional<InquiryRecord>> findInquiry(SqlRunner& db, int64_t inquiryID) {
  auto row = db.GetRowPrepared(std::string(kInquirySelect) + " WHERE s.id = ?", {inquiryID});
  if (!row) return std::unexpected(row.error());
  // The query worked but no inquiry has this id, which is not an error.
  if (!*row) return std::nullopt;
  return inquiryFromRow(**row);
}

Result<int64_t> countInquiries(SqlRunner& db, const InquiryQuery& query) {
  SqlArgs args;
  return countRows(db, "SELECT COUNT(*) FROM vt_source_inquiries s" + conditions(query, args), args);
}

Result<std::vector<InquiryRecord>> listInquiries(SqlRunner& db, const InquiryQuery& query, int64_t page,
                                                 int64_t pageSize) {
  SqlArgs args;
  // The id breaks ties between inquiries of the same second, so that the order is fixed and pages
  // neither repeat nor skip rows.
  const std::string sql =
      kInquirySelect + conditions(query, args) + " ORDER BY s.created_at DESC, s.id DESC LIMIT ? OFFSET ?";
  args.push_back(pageSize);
  // Pages count from 1: page 3 of 20 rows skips (3 - 1) * 20 = 40. Both values go in after the
  // filter's own, as LIMIT and OFFSET come last in the text.
  args.push_back((page - 1) * pageSize);
  auto rows = db.GetAllPrepared(sql, args);
  if (!rows) return std::unexpected(rows.error());
  std::vector<InquiryRecord> out;
  out.reserve(rows->size());
  for (const Row& row : *rows) out.push_back(inquiryFromRow(row));
  return out;
}

Result<int64_t> countPendingInquiries(SqlRunner& db) {
  // Status 1 is InquiryStatus::Pending, as insertInquiry writes it.
  return countRows(db, "SELECT COUNT(*) FROM vt_source_inquiries WHERE status = 1");
}

Result<int64_t> countInquiriesCreatedBetween(SqlRunner& db, int64_t from, int64_t to) {
  // The upper bound is excluded, so adjoining periods count an inquiry on their border once.
  return countRows(db, "SELECT COUNT(*) FROM vt_source_inquiries WHERE created_at >= ? AND created_at < ?", {from, to});
}

Result<RecentRowCounts> countRecentMemberInquiries(SqlRunner& db, int64_t userID, int64_t now,
                                                   int64_t intervalSeconds) {
  return countRecentRows(db, "vt_source_inquiries", "user_id", userID, now, intervalSeconds);
}

Result<RecentRowCounts> countRecentGuestInquiries(SqlRunner& db, const std::string& ip, int64_t now,
                                                  int64_t intervalSeconds) {
  return countRecentRows(db, "vt_source_inquiries", "ip", ip, now, intervalSeconds);
}

}  // namespace vt::stores

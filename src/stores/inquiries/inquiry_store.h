#pragma once
// Reads and writes of source inquiries.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/sql_runner.h"
#include "stores/inquiries/inquiry_record.h"
#include "stores/shared/recent_rows.h"

namespace vt::stores {

// A pending inquiry; its id.
[[nodiscard]] Result<int64_t> insertInquiry(db::SqlRunner& db, const NewInquiry& inquiry);
[[nodiscard]] Result<int64_t> setInquiryStatus(db::SqlRunner& db, int64_t inquiryID, InquiryStatus status);

[[nodiscard]] Result<std::optional<InquiryRecord>> findInquiry(db::SqlRunner& db, int64_t inquiryID);
// Newest first.
[[nodiscard]] Result<int64_t> countInquiries(db::SqlRunner& db, const InquiryQuery& query);
[[nodiscard]] Result<std::vector<InquiryRecord>> listInquiries(db::SqlRunner& db, const InquiryQuery& query,
                                                               int64_t page, int64_t pageSize);

[[nodiscard]] Result<int64_t> countPendingInquiries(db::SqlRunner& db);
// Created in [from, to).
[[nodiscard]] Result<int64_t> countInquiriesCreatedBetween(db::SqlRunner& db, int64_t from, int64_t to);

// One requester's inquiries of the last day: a member's by id, a guest's by address.
[[nodiscard]] Result<RecentRowCounts> countRecentMemberInquiries(db::SqlRunner& db, int64_t userID, int64_t now,
                                                                 int64_t intervalSeconds);
[[nodiscard]] Result<RecentRowCounts> countRecentGuestInquiries(db::SqlRunner& db, const std::string& ip, int64_t now,
                                                                int64_t intervalSeconds);

}  // namespace vt::stores

#pragma once
// Source inquiries (vt_source_inquiries): requests for software the site does not offer yet.
#include <cstdint>
#include <optional>
#include <string>

namespace vt::stores {

enum class InquiryStatus : int { Pending = 1, FollowingUp = 2, Closed = 3 };

struct InquiryRecord {
  int64_t id = 0;
  int64_t userID = 0;  // 0 for a guest
  std::string contact;
  std::string description;
  std::string ip;
  std::string userAgent;
  InquiryStatus status = InquiryStatus::Pending;
  int64_t createdAt = 0;
  std::optional<std::string> userName;  // none for a guest or a member who no longer exists
};

struct NewInquiry {
  int64_t userID = 0;
  std::string contact;
  std::string description;
  std::string ip;
  std::string userAgent;
  int64_t createdAt = 0;
};

// The back office's list: keyword (matched with LIKE as given) in contact or description.
struct InquiryQuery {
  std::string keyword;
  std::optional<int64_t> status;
};

}  // namespace vt::stores

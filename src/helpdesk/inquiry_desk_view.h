#pragma once
// The back office's source-inquiry list as its handler builds it, and its template values.
#include <string>
#include <vector>

#include "helpdesk/desk_pager.h"
#include "platform/base/value.h"
#include "stores/inquiries/inquiry_record.h"

namespace vt::helpdesk {

struct InquiryDeskView {
  std::vector<stores::InquiryRecord> rows;  // shown as the store reads them
  std::string keyword, statusFilter;
  DeskPager pager;
};

// id, requester ("游客" for a visitor, "#id" for a member who no longer exists), contact,
// address, status and its labels, creation time: what the list and the detail both show.
Map inquiryValues(const stores::InquiryRecord& inquiry);

// Each row with its description cut to a preview, the filters and the pager.
Map inquiryDeskData(const InquiryDeskView& view);

}  // namespace vt::helpdesk

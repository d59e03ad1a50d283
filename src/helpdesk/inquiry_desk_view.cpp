/*
 * Turns inquiry records into the values that the templates and the JSON detail read. inquiryValues
 * builds the common fields, with the requester's name and the status label already resolved. For
 * the list, inquiryDeskData passes each record through inquiryRowValue, which extends those
 * fields, and then adds the filters and the pager keys.
 */
#include "helpdesk/inquiry_desk_view.h"

#include "core/view/view_values.h"
#include "helpdesk/inquiry_rules.h"
#include "helpdesk/ticket_values.h"
#include "platform/base/utf8.h"

namespace vt::helpdesk {

using namespace vt::core;

namespace {

std::string requesterName(const stores::InquiryRecord& inquiry) {
  if (inquiry.userID == 0) return "游客";
  // Tested after the visitor case, since otherwise a visitor without a name would show as "#0".
  if (!inquiry.userName) return "#" + std::to_string(inquiry.userID);
  return utf8::trimmedCopy(*inquiry.userName);
}

Value inquiryRowValue(const stores::InquiryRecord& inquiry) {
  Map out = inquiryValues(inquiry);
  out.insert_or_assign("description_preview", sourceInquiryPreview(inquiry.description));
  // The list gets the unformatted time as well, beside the created_at_str that inquiryValues has
  // set.
  out.insert_or_assign("created_at", inquiry.createdAt);
  return out;
}

}  // namespace

Map inquiryValues(const stores::InquiryRecord& inquiry) {
  // The label lookup takes the plain number, so a stored status outside 1 to 3 still gets a
  // fallback label.
  const auto status = static_cast<int64_t>(inquiry.status);
  const InquiryStatusMeta meta = sourceInquiryStatusMeta(status);
  return Map{{"id", inquiry.id},
             {"user_id", inquiry.userID},
             {"user_name", requesterName(inquiry)},
             {"contact", inquiry.contact},
             {"ip", utf8::trimmedCopy(inquiry.ip)},
             {"status", status},
             {"status_text", meta.text},
             {"status_class", meta.cssClass},
             {"created_at_str", ticketFormatTime(inquiry.createdAt)}};
}

Map inquiryDeskData(const InquiryDeskView& view) {
  Map data{{"Active", "source_inquiries"},
           {"Rows", listOf(view.rows, inquiryRowValue)},
           {"Keyword", view.keyword},
           {"StatusFilter", view.statusFilter}};
  putDeskPager(data, view.pager);
  return data;
}

}  // namespace vt::helpdesk

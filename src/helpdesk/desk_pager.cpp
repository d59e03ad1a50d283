#include "helpdesk/desk_pager.h"

#include <string>

#include "core/view/list_pager.h"

namespace vt::helpdesk {

void putDeskPagerLinks(Map& data, std::string_view path, const http::Values& filters, int64_t page,
                       int64_t totalPages) {
  data["PrevURL"] = page > 1 ? userCenterPageURL(path, filters, page - 1) : std::string();
  data["NextURL"] = page < totalPages ? userCenterPageURL(path, filters, page + 1) : std::string();
}

}  // namespace vt::helpdesk

#pragma once
// The back-office editor of the page embeds: its JSON endpoint and what its page shows.
#include <string>

#include "platform/base/value.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::services {

// /api/admin/site-embed, every method: GET reads both texts, POST saves them.
void handleAPISiteEmbed(http::Request& req, http::Response& res);

// The editor page: the renderer builds the common page data with the title and page name,
// adds data under "Data" and renders the template; the texts themselves come through the API.
struct AdminPageSpec {
  std::string title;
  std::string pageName;
  std::string templateName;
  Map data;
};
AdminPageSpec adminSiteEmbedPage();

}  // namespace vt::services

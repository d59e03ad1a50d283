#pragma once
// The browse page: one page of item cards with its filter panels, tag cloud, rankings, tab,
// type and reset links, pager and titles.
#include <string_view>

#include "core/config/config.h"
#include "db/sql_runner.h"
#include "core/view/page_data.h"
#include "platform/base/error.h"
#include "platform/base/value.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::catalogue {

// Answers the browse page; `seo` is the default title record, replaced when a category,
// language, database or tag filter names something.
void renderBrowse(const http::Request& req, http::Response& res, std::string_view currentPage, Map seo);

// The page record for a request that passed the method and database checks (`config` may be
// null: none loaded); fails when the list statement fails.
Result<TemplateData> browsePageData(const http::Request& req, SqlRunner* db, const Config* config,
                                    std::string_view currentPage, Map seo);

// The 40 most used tags of published items (Label, Key, Count, URL, Active); kept between
// requests (see KeptReads).
Result<List> browseTagCloud(SqlRunner* db, std::string_view activeTagKey);

}  // namespace vt::catalogue

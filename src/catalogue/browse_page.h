#pragma once
// The browse page: one page of item cards with its filter panels, tag cloud, rankings, tab,
// type and reset links, pager and titles.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/browse_query.h"
#include "catalogue/kept_views.h"
#include "core/config/config.h"
#include "core/route/route_context.h"
#include "core/view/page_data.h"
#include "db/sql_runner.h"
#include "platform/base/error.h"
#include "platform/base/value.h"
#include "platform/http/request.h"
#include "platform/http/response.h"
#include "stores/dicts/dict_rows.h"

namespace vt::catalogue {

// Answers the browse page; `seo` is the default title record, replaced when a category,
// language, database or tag filter names something.
void renderBrowse(const http::Request& req, http::Response& res, const core::RouteContext& ctx,
                  std::string_view currentPage, Map seo);

// The filter panels' dictionary rows, and the same rows as page values.
struct BrowseDictionaries {
  std::vector<stores::DictEntry> categories, langs, dbs;
  List categoryValues, langValues, dbValues;
  KeptViews quickLinks;  // the panels' links (see browsePageData)
};

struct BrowsePageView {
  bool showFilters = false;  // the filter panels are shown
  std::string locale;
  BrowseRequest request;
  int64_t total = 0, totalPages = 1;
  List items;                                              // cards as itemCardValues makes them
  std::shared_ptr<const BrowseDictionaries> dictionaries;  // kept; none while the panels are hidden
  List rankingSource, rankingSoftware;                     // as the ranking lists give them
  List tagCloud;                                           // as browseTagCloud gives it
  std::optional<std::string> filterTitle;                  // the title a filter names
  http::Values links;                                      // the query values every link keeps
  const core::Config* config = nullptr;  // the one the page was read with (may be null); lives as long as the request
};

// The page read for a request that passed the method and database checks (`config` may be null:
// none loaded); fails when a statement fails.
Result<BrowsePageView> browsePageView(const http::Request& req, db::SqlRunner& db, const core::Config* config);

// The page record: the panels' quick links (the chosen ones marked active), the tab, type,
// reset and pager links, and the title record `seo` unless a filter names the page.
core::TemplateData browsePageData(const http::Request& req, const BrowsePageView& view, std::string_view currentPage,
                                  Map seo);

// The 40 most used tags of published items (Label, Key, Count, URL, Active); kept between
// requests (see db/kept/kept_reads.h).
Result<List> browseTagCloud(db::SqlRunner& db, std::string_view activeTagKey);

}  // namespace vt::catalogue

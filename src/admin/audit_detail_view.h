#pragma once
// The audit screen of one submitted item as its handler builds it, and its template values.
#include <optional>
#include <string>
#include <vector>

#include "platform/base/value.h"
#include "stores/dicts/dict_rows.h"
#include "stores/items/item_record.h"
#include "stores/items/item_screenshots.h"
#include "stores/users/user_record.h"

namespace vt::admin {

struct AuditDetailView {
  stores::ItemRecord item;
  std::vector<stores::DictEntry> categories, databases;
  std::string locale;  // the page's, for the entries' names
  std::vector<stores::ItemScreenshot> screenshots;
  std::string publicBaseURL;                   // where stored files are served, without a trailing "/"; empty: nowhere
  std::optional<stores::ItemRecord> replaces;  // the item a new version replaces
  std::string mainLangName, osName;
  std::optional<stores::UserRecord> submitter;
  List downloadRows;  // as the download service gives them
};

// The screen's data; each category and database gets its name in the locale as display_name, a
// screenshot gets a public_url only when its file is ready and there is a
// public base to serve it from, the submitter and the replaced item are null when there are none,
// and the item's detail text is shown as rendered Markdown.
Map auditDetailData(const AuditDetailView& view);

}  // namespace vt::admin

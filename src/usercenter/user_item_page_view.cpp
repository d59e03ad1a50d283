/*
 * Turns the finished view of an owner's item into the keys its template reads. It is given no
 * database and returns no error, so anything that needs a query must already be in the view.
 */
#include "usercenter/user_item_page_view.h"

#include "core/view/view_values.h"
#include "platform/http/escape.h"
#include "services/markdown/markdown.h"
#include "services/records/dict_values.h"
#include "services/records/item_values.h"

namespace vt::usercenter {

using namespace vt::services;
using namespace vt::core;

namespace {

Value screenshotValue(const ScreenshotView& shot) {
  return Map{{"sort_order", shot.sortOrder},
             {"object_key", shot.objectKey},
             {"fstatus", shot.fileStatus},
             {"PreviewURL", shot.previewURL}};
}

Value tagValue(const ItemTagView& tag) {
  return Map{{"Tag", tag.tag},
             {"Key", tag.key},
             {"URL", "/source?tag=" + http::queryEscape(tag.key)},
             {"PubCount", tag.publishedCount}};
}

// Serves both dictionaries; the table tells dictValues which one an entry belongs to.
List dictList(const std::vector<stores::DictEntry>& entries, stores::DictTable table) {
  return listOf(entries, [&](const stores::DictEntry& entry) { return dictValues(entry, table); });
}

}  // namespace

Map userItemPageData(const UserItemPageView& view) {
  // DetailHas tests the Markdown source, not the rendered HTML. The tag note needs all three
  // conditions: a saved pending item with two tags shows it, the same item opened without a save
  // does not.
  return Map{
      {"Item", itemValues(view.item)},
      {"Cats", dictList(view.categories, stores::DictTable::Categories)},
      {"DBs", dictList(view.databases, stores::DictTable::Databases)},
      {"Shots", listOf(view.screenshots, screenshotValue)},
      {"PrefillDLRows", view.downloadRows},
      {"ItemTags", listOf(view.tags, tagValue)},
      {"ActiveNav", "items"},
      {"CanDeleteOwn", view.canDeleteOwn},
      {"DetailHas", !view.detailMarkdown.empty()},
      {"DetailHTML", KeptItemDetailMarkdown(view.detailMarkdown)},
      {"OkFlash", view.saved},
      {"ShowTagPubCountNote", view.saved && view.pending && !view.tags.empty()},
  };
}

}  // namespace vt::usercenter

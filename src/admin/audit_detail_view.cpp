/*
 * Builds the template values of the item audit screen from a view its handler has already filled.
 * Small converters shape the screenshots, dictionary entries and submitter, while the item and the
 * one it replaces share itemValues and so can be compared field by field. Reading the records is
 * the handler's job; nothing here can report an error.
 */
#include "admin/audit_detail_view.h"

#include "core/i18n/seeded_names.h"
#include "core/view/view_values.h"
#include "platform/base/utf8.h"
#include "services/markdown/markdown.h"
#include "services/records/dict_values.h"
#include "services/records/item_values.h"
#include "stores/items/item_record.h"

namespace vt::admin {

using namespace vt::services;
using namespace vt::core;

namespace {

Value screenshotValue(const stores::ItemScreenshot& shot, const std::string& base) {
  // Leading slashes go because the URL below adds its own: the key "//shots/a.png" becomes
  // "shots/a.png". A key made only of slashes ends up empty and gets no URL.
  std::string key = shot.objectKey;
  while (!key.empty() && key.front() == '/') key.erase(0, 1);
  std::string url;
  // The screenshot stays in the list when a condition fails, with an empty public_url, so the
  // template must test for that.
  if (!base.empty() && !key.empty() && stores::fileStatusReady(shot.fileStatus)) url = base + "/" + key;
  return Map{{"id", shot.id},
             {"item_id", shot.itemID},
             {"file_id", shot.fileID},
             {"sort_order", shot.sortOrder},
             {"created_at", shot.createdAt},
             {"public_url", url}};
}

List namedEntries(const std::vector<stores::DictEntry>& entries, stores::DictTable table, std::string_view locale) {
  // The table is passed along with each entry because dictValues needs to know which dictionary it
  // came from.
  return listOf(entries, [&](const stores::DictEntry& entry) {
    Map out = dictValues(entry, table);
    out.emplace("display_name", dictRowName(locale, entry.fields.slug, entry.fields.nameZh, entry.fields.nameEn));
    return out;
  });
}

// Only these three fields reach the template; the rest of the user record stays behind.
Value submitterValue(const stores::UserRecord& user) {
  return Map{{"id", user.id}, {"username", user.username}, {"nickname", user.nickname}};
}

}  // namespace

Map auditDetailData(const AuditDetailView& view) {
  return Map{{"Item", itemValues(view.item)},
             {"Categories", namedEntries(view.categories, stores::DictTable::Categories, view.locale)},
             {"Databases", namedEntries(view.databases, stores::DictTable::Databases, view.locale)},
             {"Screenshots",
              listOf(view.screenshots,
                     [&](const stores::ItemScreenshot& shot) { return screenshotValue(shot, view.publicBaseURL); })},
             {"MainLangName", view.mainLangName},
             {"osName", view.osName},
             {"Submitter", valueOr(view.submitter, submitterValue)},
             {"ReplacesItem", valueOr(view.replaces, itemValues)},
             {"DetailHTML", KeptItemDetailMarkdown(utf8::trimmedCopy(view.item.detailText))},
             {"DownloadRows", view.downloadRows}};
}

}  // namespace vt::admin

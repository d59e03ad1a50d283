/*
 * Flattens a finished ItemSubmitPageView into the Map that the form's template reads.
 * itemSubmitPageData takes everything from the view except the error text, which submitErrMessage
 * translates from the view's code; the helpers above it shape dictionary rows, id lists and the
 * prefilled item. The keys are plain strings, so renaming one here means changing it wherever the
 * template reads it.
 */
#include "accounts/item_submit_page_view.h"

#include "accounts/item_submit_values.h"
#include "core/view/view_values.h"
#include "core/web/request_helpers.h"
#include "platform/base/json_encode.h"
#include "services/records/dict_values.h"

namespace vt::accounts {

using namespace vt::core;

namespace {

// display_name is set after dictValues has run, so the name in the page's language wins over a
// value the row may already carry under that key.
List choiceValues(const std::vector<SubmitDictChoice>& choices, stores::DictTable table) {
  return listOf(choices, [&](const SubmitDictChoice& choice) {
    Map values = services::dictValues(choice.entry, table);
    values.insert_or_assign("display_name", choice.displayName);
    return Value(std::move(values));
  });
}

List idList(const std::vector<int64_t>& ids) {
  return listOf(ids, [](int64_t id) { return Value(id); });
}

// Keyed by the item's column names, as the form's fields are.
Map prefillValue(const ItemPrefillView& p) {
  // The text of detailText goes out under detail_html, the column's name, not under its own.
  return Map{{"title", p.title},
             {"version", p.version},
             {"author", p.author},
             {"related_url", p.relatedURL},
             {"demo_url", p.demoURL},
             {"opensource_license", p.opensourceLicense},
             {"intro", p.intro},
             {"detail_html", p.detailText},
             {"release_log", p.releaseLog},
             {"main_lang_id", p.mainLangID},
             {"license_type", p.licenseType},
             {"ui_lang", p.uiLang},
             {"code_difficulty", p.codeDifficulty},
             {"video_file_id", p.videoFileID},
             {"os_id", p.osID}};
}

}  // namespace

Map itemSubmitPageData(const ItemSubmitPageView& view) {
  // A preview with an empty url keeps its entry, so the script still sees the id of a selected
  // file that cannot be shown.
  const List shotPreviews = listOf(view.shotPreviews, [](const ShotPreviewView& shot) -> Value {
    return Map{{"id", shot.fileID}, {"url", shot.url}};
  });
  // Categories and databases go out twice: ids 7 and 3 become a list in that order for SelCats,
  // and a set in SelCatMap for asking whether one id is chosen.
  Map data{
      {"ActiveNav", "submit"},
      {"Dicts", Map{{"categories", choiceValues(view.dicts.categories, stores::DictTable::Categories)},
                    {"langs", choiceValues(view.dicts.langs, stores::DictTable::CodeLangs)},
                    {"databases", choiceValues(view.dicts.databases, stores::DictTable::Databases)},
                    {"oses", choiceValues(view.dicts.oses, stores::DictTable::OS)}}},
      {"AIAssistOn", view.aiAssistOn},
      {"UploadOn", view.uploadOn},
      {"ShotMaxMB", view.shotMaxMB},
      {"VideoMaxMB", view.videoMaxMB},
      {"ArchiveMaxMB", view.archiveMaxMB},
      {"TermsURL", "/terms"},
      {"SubmitErr", view.errorCode},
      {"SubmitErrMsg", submitErrMessage(view.errorCode)},
      {"SubmitDbgSQL", view.dbgSQL},
      {"SubmitOkFlash", view.saved},
      {"PrefillTags", view.prefillTags},
      {"PrefillResourceKind", view.resourceKind},
      {"PrefillCoverFileID", view.prefillCoverFileID},
      {"PrefillDLRows", view.downloadRows},
      {"SubmitRestoreAgreeTerms", view.restoreAgreeTerms},
      {"SelCats", idList(view.selectedCategories)},
      {"SelCatMap", int64SetMap(view.selectedCategories)},
      {"SelDBs", idList(view.selectedDatabases)},
      {"SelDBMap", int64SetMap(view.selectedDatabases)},
      {"SelShotIDs", idList(view.selectedShots)},
      {"ShotPreviewJSON", TrustedScript{shotPreviews.empty() ? "[]" : encodeJSON(Value(shotPreviews))}},
  };
  // These test whether a value is present, not whether it is nonzero: an editID holding 0 would
  // still set EditID.
  if (view.editID) data.insert_or_assign("EditID", *view.editID);
  if (view.baseFrom) data.insert_or_assign("BaseFrom", *view.baseFrom);
  if (view.prefill) data.insert_or_assign("Prefill", prefillValue(*view.prefill));
  // An empty set still produces an empty Missing map, which differs from no key at all.
  if (view.missingFields) {
    Map missing;
    for (const std::string& field : *view.missingFields) missing[field] = true;
    data.insert_or_assign("Missing", std::move(missing));
  }
  return data;
}

}  // namespace vt::accounts

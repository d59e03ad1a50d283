#pragma once
// The item form as its handlers build it (the form, or the form again after a refused save), and
// its template values.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/base/value.h"
#include "stores/dicts/dict_rows.h"

namespace vt::accounts {

// The enabled rows of the four dictionaries the form offers, each with its display_name.
// An enabled dictionary row the form offers, with its name in the page's language.
struct SubmitDictChoice {
  stores::DictEntry entry;
  std::string displayName;
};
struct SubmitDictsView {
  std::vector<SubmitDictChoice> categories, langs, databases, oses;
};

// The item's values the form shows: the item it edits or bases a new version on, the posted
// values laid over them after a refused save.
struct ItemPrefillView {
  std::string title, version, author, relatedURL, demoURL, opensourceLicense, intro, detailText, releaseLog;
  int64_t mainLangID = 0, licenseType = 0, uiLang = 0, codeDifficulty = 0, videoFileID = 0;
  int64_t osID = 0;  // 0: none chosen
};

struct ShotPreviewView {
  int64_t fileID = 0;
  std::string url;  // empty for a file that is not the user's ready screenshot
};

struct ItemSubmitPageView {
  SubmitDictsView dicts;
  bool aiAssistOn = false;
  bool uploadOn = false;
  int64_t shotMaxMB = 0, videoMaxMB = 0, archiveMaxMB = 0;
  std::string errorCode;
  std::string dbgSQL;  // the failed database step a debug site shows
  bool saved = false;  // back from a save
  std::optional<ItemPrefillView> prefill;
  std::string prefillTags;
  std::string resourceKind = "system";
  int64_t prefillCoverFileID = 0;
  std::vector<int64_t> selectedCategories, selectedDatabases, selectedShots;
  std::vector<ShotPreviewView> shotPreviews;
  List downloadRows;  // the download form's prefilled rows
  bool restoreAgreeTerms = false;
  std::optional<int64_t> editID;                       // the item edited
  std::optional<int64_t> baseFrom;                     // the published item a new version starts from
  std::optional<std::set<std::string>> missingFields;  // after a refused save: fields blank or breaking their rule
};

// The page's own data: the selections as lists and as sets, the screenshots' previews as JSON for
// the page's script ("[]" for none), and EditID, BaseFrom, Prefill and Missing only when there
// is one.
Map itemSubmitPageData(const ItemSubmitPageView& view);

}  // namespace vt::accounts

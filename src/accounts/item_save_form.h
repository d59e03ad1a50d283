#pragma once
// The posted item form checked in a fixed order: the first failure gives its validation code,
// otherwise the values the save writes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/session/session_user.h"
#include "db/sql_runner.h"
#include "platform/http/request.h"
#include "services/downloads/download_rows.h"
#include "services/tags/tag_parse.h"
#include "stores/items/item_record.h"

namespace vt::accounts {

struct ItemSubmission {
  int64_t editID = 0;  // as posted
  int64_t baseID = 0;  // as posted (base_from)
  stores::ItemTypeColumns type;
  std::string title, version;
  std::optional<std::string> author;  // none when blank
  int64_t mainLangID = 0, licenseType = 0, uiLang = 0, codeDifficulty = 0;
  std::optional<int64_t> osID;
  std::string intro, detailHTML, releaseLog, relatedURL, demoURL;
  std::optional<std::string> opensourceLicense;  // none when blank
  std::vector<int64_t> categoryIDs, databaseIDs, screenshotIDs;
  int64_t videoFileID = 0, coverFileID = 0;
  std::vector<services::downloads::DownloadRow> downloads;
  services::ParsedTags tags;

  bool isEdit() const { return baseID < 1 && editID > 0; }
  // Files in binding order: screenshots, video, download rows, cover.
  std::vector<int64_t> fileIDs() const;
};

struct SubmissionCheck {
  std::optional<ItemSubmission> submission;
  std::string code;    // the validation code when refused
  int64_t editID = 0;  // the ids the refused form is shown with
  int64_t baseID = 0;
  std::optional<Error> failure;  // the read that failed, for the code "db"
};
// The rules of the "title" and "version" refusals ("fields" when both fail), also used to mark the
// refused field on the form again:
// a version of 1 to 64 letters, digits, ".", "_" or "-"; a title of 1 to 255 characters.
bool itemVersionOK(std::string_view version);
bool itemTitleOK(std::string_view title);

SubmissionCheck checkItemSubmission(const http::Values& form, const core::SessionUser& user, db::SqlRunner& db);

// The file may be named in the form: the user's ready file of that kind, unbound or bound to the
// edited item (else the base of a new version) or to an item that one replaces: a version
// shares the files of the items before it (stores/items/item_lineage.h). A failed read is an error.
Result<bool> ensureSingleFile(db::SqlRunner& db, int64_t userID, int64_t editID, int64_t baseID, int64_t fileID,
                              std::string_view kind);
Result<bool> ensureFileIDs(db::SqlRunner& db, int64_t userID, int64_t editID, int64_t baseID,
                           const std::vector<int64_t>& fileIDs, std::string_view kind);

}  // namespace vt::accounts

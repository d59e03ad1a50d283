/*
 * Turns the posted item form into a typed ItemSubmission or a short refusal code.
 * checkItemSubmission stops at the first failure: most checks on the text alone come first, then
 * those that read the database for categories, databases, the edited or replaced item and the
 * named files, and tags last. The two posted ids are read before anything can fail, because a
 * refusal carries them back for showing the form again. A failed read travels the same way, with
 * its error attached.
 */
#include "accounts/item_save_form.h"

#include <algorithm>
#include <functional>

#include "accounts/item_submit_values.h"
#include "db/convert.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "services/downloads/download_form.h"
#include "services/item_files/row_field.h"
#include "services/markdown/markdown.h"
#include "services/permissions/group_permissions.h"
#include "stores/dicts/dict_choices.h"
#include "stores/items/item_file_reads.h"
#include "stores/items/item_lineage.h"
#include "stores/items/item_owner_reads.h"

namespace vt::accounts {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

using downloads::DownloadRow;
using downloads::httpURLOK;
using downloads::kMaxFormURLBytes;
using downloads::ParsedDownloadRows;
using downloads::parseDownloadRowsFromForm;

namespace {

// A longer author name is cut to this length, while the two limits below refuse the form.
constexpr std::size_t kMaxAuthorRunes = 128;
// Every card and page renders these; far longer texts only cost the site.
constexpr std::size_t kMaxIntroRunes = 2'000;
constexpr std::size_t kMaxDetailRunes = 50'000;

std::string trimmed(const http::Values& form, std::string_view key) { return utf8::trimmedCopy(form.get(key)); }
int64_t intField(const http::Values& form, std::string_view key) { return parseInt64Clamped(trimmed(form, key)); }

// Every posted value is text the database can store as given: valid UTF-8 without NUL (the
// body's NUL characters are removed by its normaliser instead).
bool formTextClean(const http::Values& form) {
  return std::all_of(form.items().begin(), form.items().end(), [](const auto& item) {
    const auto& [key, value] = item;
    return utf8::valid(value) && (key == "detail_html" || value.find('\0') == std::string::npos);
  });
}

// The ids when every one names a row of the dictionary table; none when one does not.
Result<std::optional<std::vector<int64_t>>> knownDictIDs(SqlRunner& db, stores::DictTable table,
                                                         std::vector<int64_t> unique) {
  using Known = std::optional<std::vector<int64_t>>;
  // An empty list is an answer, not an unknown id: the caller refuses it for categories and
  // accepts it for databases.
  if (unique.empty()) return Known{unique};
  auto found = stores::countDictRowsIn(db, table, unique);
  if (!found) return std::unexpected(found.error());
  // Comparing a row count with the list length only works for distinct ids, which the caller has
  // to supply.
  if (*found != static_cast<int64_t>(unique.size())) return Known{};
  return Known{std::move(unique)};
}

// Only emptiness is tested, so callers trim first for blanks to become no value.
std::optional<std::string> unlessBlank(std::string text) {
  return text.empty() ? std::nullopt : std::optional<std::string>(std::move(text));
}

}  // namespace

// ^[a-zA-Z0-9._\-]{1,64}$
bool itemVersionOK(std::string_view v) {
  if (v.empty() || v.size() > stores::kItemVersionMaxBytes) return false;
  // Explicit ranges keep the test independent of the C locale; a byte of a multi-byte character
  // matches none of them and fails.
  return std::all_of(v.begin(), v.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
}

bool itemTitleOK(std::string_view title) {
  // Counted in runes, so 255 three-byte characters fit although they take 765 bytes. Spaces count
  // as text here, hence callers trim first.
  return !title.empty() && utf8::runeCount(title) <= stores::kItemTitleMaxRunes;
}

// Zero means no file for the video, row and cover ids and is left out. Nothing is deduplicated:
// screenshots 5 and 6 with cover 6 and no other files give 5, 6, 6.
std::vector<int64_t> ItemSubmission::fileIDs() const {
  std::vector<int64_t> out = screenshotIDs;
  if (videoFileID > 0) out.push_back(videoFileID);
  for (const DownloadRow& row : downloads) {
    if (row.fileID > 0) out.push_back(row.fileID);
  }
  if (coverFileID > 0) out.push_back(coverFileID);
  return out;
}

Result<bool> ensureSingleFile(SqlRunner& db, int64_t userID, int64_t editID, int64_t baseID, int64_t fileID,
                              std::string_view kind) {
  // No file named passes, so a mandatory file has to be demanded elsewhere.
  if (fileID <= 0) return true;
  auto file = stores::itemFileByID(db, fileID);
  if (!file) return std::unexpected(file.error());
  if (!*file) return false;
  if ((*file)->userID != userID || !stores::fileStatusReady((*file)->status) ||
      utf8::trimmedCopy((*file)->kind) != kind) {
    return false;
  }
  const int64_t boundTo = (*file)->itemID;
  if (boundTo <= 0) return true;
  // The edited item wins if both ids are positive, though checkItemSubmission passes at most one
  // positive id.
  const int64_t formItem = editID > 0 ? editID : baseID;
  // A form for a wholly new item has no earlier item to share with, so a file already bound
  // elsewhere is turned down.
  if (formItem <= 0) return false;
  return stores::ItemLineage(db, formItem).holds(boundTo);
}

Result<bool> ensureFileIDs(SqlRunner& db, int64_t userID, int64_t editID, int64_t baseID,
                           const std::vector<int64_t>& fileIDs, std::string_view kind) {
  for (int64_t id : fileIDs) {
    if (id <= 0) continue;
    auto usable = ensureSingleFile(db, userID, editID, baseID, id, kind);
    // The first failing result is returned unchanged, which keeps a read error distinct from an
    // unusable file.
    if (!usable || !*usable) return usable;
  }
  return true;
}

// The order decides which code the user sees when several fields are wrong, so moving a check
// changes the answer. The submission is set only after the last check has passed.
SubmissionCheck checkItemSubmission(const http::Values& form, const SessionUser& user, SqlRunner& db) {
  ItemSubmission s;
  s.editID = intField(form, "edit_id");
  s.baseID = intField(form, "base_from");
  auto refuse = [&](std::string code, int64_t editID, int64_t baseID) {
    return SubmissionCheck{std::nullopt, std::move(code), editID, baseID};
  };
  // Takes the ids from s at the moment of the call, so both must be set before its first use.
  auto refuseAs = [&](std::string code) { return refuse(std::move(code), s.editID, s.baseID); };
  // A failed read shows the form again with the database message, never a refusal of the user's input.
  auto failedRead = [&](const Error& error) {
    logf("[user/submit db] uid=%lld check: %s", static_cast<long long>(user.ID), error.message.c_str());
    SubmissionCheck failed = refuseAs("db");
    // The save handler reads this error, not the code, to tell an unavailable database from other
    // failures.
    failed.failure = error;
    return failed;
  };

  // Comes before any text is measured, so the rune limits below count valid UTF-8.
  if (!formTextClean(form)) return refuseAs("encoding");
  auto type = stores::itemTypeForResourceKind(trimmed(form, "resource_kind"));
  if (!type) return refuseAs("type");
  s.type = *type;
  s.title = trimmed(form, "title");
  s.version = trimmed(form, "version");
  // The refusal names the one field that is wrong ("fields" only when both are).
  const bool titleOK = itemTitleOK(s.title), versionOK = itemVersionOK(s.version);
  if (!titleOK || !versionOK) return refuseAs(!titleOK && !versionOK ? "fields" : titleOK ? "version" : "title");
  s.mainLangID = intField(form, "main_lang_id");
  if (s.mainLangID < 1) return refuseAs("lang");
  s.licenseType = intField(form, "license_type");
  if (s.licenseType < 1 || s.licenseType > 5) return refuseAs("license");
  s.uiLang = intField(form, "ui_lang");
  if (s.uiLang < 1 || s.uiLang > 4) return refuseAs("uilan");
  s.codeDifficulty = intField(form, "code_difficulty");
  // Zero is replaced before the range check, so 0 is saved as 3 while 6 and -1 are refused.
  if (s.codeDifficulty == 0) s.codeDifficulty = 3;
  if (s.codeDifficulty < 1 || s.codeDifficulty > 5) return refuseAs("difficulty");

  ParsedDownloadRows downloads = parseDownloadRowsFromForm(form);
  // The row parser picks its own refusal code, which is passed on unchanged.
  if (!downloads.code.empty()) return refuseAs(downloads.code);
  if (downloads.rows.empty()) return refuseAs("dlneed");
  s.downloads = std::move(downloads.rows);

  s.relatedURL = trimmed(form, "related_url");
  s.demoURL = trimmed(form, "demo_url");
  if (!httpURLOK(s.relatedURL, kMaxFormURLBytes) || !httpURLOK(s.demoURL, kMaxFormURLBytes)) return refuseAs("url");
  s.intro = trimmed(form, "intro");
  // Emptiness and length are tested on the normalised text, the form in which it is saved, so a
  // body that normalises to nothing is refused.
  s.detailHTML = NormalizeItemDetailText(form.get("detail_html"));
  if (s.intro.empty() || s.detailHTML.empty()) return refuseAs("text");
  if (utf8::runeCount(s.intro) > kMaxIntroRunes || utf8::runeCount(s.detailHTML) > kMaxDetailRunes) {
    return refuseAs("text_long");
  }
  const std::string agree = form.get("agree_terms");
  if (agree != "on" && agree != "1") return refuseAs("terms");

  PostedIDs postedCategories = parseFormInt64s(form, "category_id");
  PostedIDs postedDatabases = parseFormInt64s(form, "database_id");
  // Tested before the lookups, so an overlong list never reaches the database.
  if (postedCategories.overLimit || postedDatabases.overLimit) return refuseAs("too_many");
  auto categories = knownDictIDs(db, stores::DictTable::Categories, std::move(postedCategories.ids));
  if (!categories) return failedRead(categories.error());
  // An unknown id and an empty choice share one code, since an item needs at least one category.
  if (!*categories || (*categories)->empty()) return refuseAs("cat");
  s.categoryIDs = std::move(**categories);
  if (!GroupAllowsCategoriesSubmit(db, user.GroupID, static_cast<int>(user.CategoriesScopeMode), s.categoryIDs)) {
    return refuseAs("catacl");
  }
  auto databases = knownDictIDs(db, stores::DictTable::Databases, std::move(postedDatabases.ids));
  if (!databases) return failedRead(databases.error());
  if (!*databases) return refuseAs("database");
  s.databaseIDs = std::move(**databases);

  using stores::ItemStatus;
  if (s.baseID >= 1) {
    auto base = stores::ownedItemInStatus(db, s.baseID, user.ID, {ItemStatus::Published});
    if (!base) return failedRead(base.error());
    if (!*base) return refuseAs("frombad");
  }
  // A positive base id takes precedence, as in isEdit. Owner and status are tested again under a
  // row lock when the edit is saved.
  if (s.editID > 0 && s.baseID == 0) {
    auto edited = stores::ownedItemInStatus(db, s.editID, user.ID, {ItemStatus::Pending, ItemStatus::Rejected});
    if (!edited) return failedRead(edited.error());
    if (!*edited) return refuse("editbad", s.editID, 0);
  }

  PostedIDs screenshots = parseCommaInt64s(form.get("screenshot_file_ids"));
  if (screenshots.overLimit) return refuseAs("too_many");
  s.screenshotIDs = std::move(screenshots.ids);
  s.videoFileID = intField(form, "video_file_id");
  s.coverFileID = intField(form, "cover_file_id");
  // With base 7 and edit 9 these become 0 and 7, so the file checks look only at the item the new
  // version replaces.
  const int64_t fileEdit = s.baseID < 1 ? s.editID : 0;
  const int64_t fileBase = s.baseID < 1 ? 0 : s.baseID;
  std::vector<int64_t> archives;
  for (const DownloadRow& row : s.downloads) archives.push_back(row.fileID);
  // No cover passes; a named one must be among the posted screenshots, so cover 9 with screenshots
  // 5 and 6 is refused.
  const bool coverIsShot = s.coverFileID <= 0 || std::find(s.screenshotIDs.begin(), s.screenshotIDs.end(),
                                                           s.coverFileID) != s.screenshotIDs.end();
  // Held as callables so that each check reads the database only after the ones before it have
  // passed.
  const std::function<Result<bool>()> fileChecks[] = {
      [&] { return ensureFileIDs(db, user.ID, fileEdit, fileBase, s.screenshotIDs, "screenshot"); },
      [&] { return ensureSingleFile(db, user.ID, fileEdit, fileBase, s.videoFileID, "video"); },
      [&] { return ensureFileIDs(db, user.ID, fileEdit, fileBase, archives, "archive"); },
      [&] { return Result<bool>(coverIsShot); },
      [&] { return ensureSingleFile(db, user.ID, fileEdit, fileBase, s.coverFileID, "screenshot"); }};
  for (const auto& check : fileChecks) {
    auto usable = check();
    if (!usable) return failedRead(usable.error());
    if (!*usable) return refuseAs("files");
  }

  auto tags = ParseItemTagsFromComma(form.get("tags"));
  if (!tags) return refuseAs("tags");
  if (tags->names.empty()) return refuseAs("tags_req");
  s.tags = std::move(*tags);

  const std::string author = trimmed(form, "author");
  // The cut is made between runes, so no multi-byte character is split.
  s.author = unlessBlank(std::string(utf8::truncateRunes(author, kMaxAuthorRunes)));
  s.releaseLog = trimmed(form, "release_log");
  s.opensourceLicense = unlessBlank(trimmed(form, "opensource_license"));
  // Absence is tested on the text, because the parsed number alone could not express it.
  s.osID = trimmed(form, "os_id").empty() ? std::nullopt : std::optional<int64_t>(intField(form, "os_id"));
  SubmissionCheck ok;
  ok.editID = s.editID;
  ok.baseID = s.baseID;
  ok.submission = std::move(s);
  return ok;
}

}  // namespace vt::accounts

/*
 * Builds and renders the item form, both for a first visit and after a refused or failed save. A
 * visit checks the group's right, builds the page from dictionaries, settings and the user's own
 * item if one is named, then adds screenshot links and renders. A refused post has one more step:
 * the posted values are laid over the built page before the links are made, because the links
 * follow the final screenshot list. A post with the right goes to postSubmitForm, which comes back
 * through respondSubmitValidationErr when the input is refused or the save fails. Errors returned
 * by these steps are answered in place of the page.
 */
#include "accounts/item_submit_page.h"

#include <unordered_map>

#include "accounts/item_save.h"
#include "accounts/item_save_form.h"
#include "accounts/item_submit_values.h"
#include "core/i18n/locale_code.h"
#include "core/i18n/seeded_names.h"
#include "core/i18n/translate.h"
#include "core/refs/public_ref.h"
#include "core/session/request_context.h"
#include "core/settings/site_settings.h"
#include "core/view/error_reply.h"
#include "core/view/render.h"
#include "core/web/request_helpers.h"
#include "db/convert.h"
#include "db/database.h"
#include "platform/base/ascii.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "services/ai/ai_providers.h"
#include "services/downloads/download_form.h"
#include "services/storage/r2_public_url.h"
#include "services/storage/r2_settings.h"
#include "stores/dicts/dict_choices.h"
#include "stores/groups/group_reads.h"
#include "stores/items/item_file_reads.h"
#include "stores/items/item_owner_reads.h"
#include "stores/items/item_record.h"
#include "stores/items/item_relations.h"

namespace vt::accounts {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

using downloads::DownloadRow;
using downloads::itemDownloadRowsForEdit;
using downloads::parseDownloadRowsRaw;
using downloads::prefDLRowsToMaps;

namespace {

constexpr const char* kSubmitTemplate = "user/submit.html";

// The enabled rows, named in the page's language: the English name for an English page when it has one.
Result<std::vector<SubmitDictChoice>> dictChoices(SqlRunner& db, stores::DictTable table, std::string_view locale) {
  auto entries = stores::listEnabledDictRows(db, table);
  if (!entries) return std::unexpected(entries.error());
  std::vector<SubmitDictChoice> out;
  out.reserve(entries->size());
  for (stores::DictEntry& entry : *entries) {
    // The name is worked out before the entry is moved into the choice; in the other order it
    // would read moved-from strings.
    std::string name = dictRowName(locale, entry.fields.slug, entry.fields.nameZh, entry.fields.nameEn);
    out.push_back(SubmitDictChoice{.entry = std::move(entry), .displayName = std::move(name)});
  }
  return out;
}

// The item the form may load: a published one as the base of a new version, else a pending or
// rejected one to edit; always the user's own.
Result<std::optional<stores::ItemRecord>> loadFormItem(SqlRunner& db, int64_t userID, int64_t editID, int64_t baseID) {
  using stores::ItemStatus;
  // The base is looked at first, so with both ids given the edit id is ignored.
  if (baseID > 0) return stores::ownedItemInStatus(db, baseID, userID, {ItemStatus::Published});
  if (editID > 0) return stores::ownedItemInStatus(db, editID, userID, {ItemStatus::Pending, ItemStatus::Rejected});
  // No id is not an error: the caller then shows a form without a loaded item, as it does when the
  // lookup finds nothing.
  return std::nullopt;
}

// The form's selections of the loaded item.
Status prefillFromItem(ItemSubmitPageView& page, SqlRunner& db, const stores::ItemRecord& item) {
  const int64_t itemID = item.id;
  auto categories = stores::itemCategoryIDs(db, itemID);
  if (!categories) return std::unexpected(categories.error());
  auto databases = stores::itemDatabaseIDs(db, itemID);
  if (!databases) return std::unexpected(databases.error());
  auto shots = stores::itemScreenshotFileIDs(db, itemID);
  if (!shots) return std::unexpected(shots.error());
  // The page is changed only once all three reads have succeeded, so a failure leaves its
  // selections as they were.
  page.selectedCategories = std::move(*categories);
  page.selectedDatabases = std::move(*databases);
  page.selectedShots = std::move(*shots);
  return {};
}

// The item type decides first, so the code kind of a software item is not looked at. Whatever is
// neither software nor a framework is shown as a system.
std::string resourceKindForForm(const stores::ItemRecord& item) {
  if (item.itemType == stores::kItemTypeSoftware) return "software";
  if (item.codeKind == stores::kCodeKindFramework) return "framework";
  return "system";
}

// Tags, cover, selections and download rows are not part of this view; they are set on the page
// itself.
ItemPrefillView prefillOf(const stores::ItemRecord& item) {
  return ItemPrefillView{.title = item.title,
                         .version = item.version,
                         .author = item.author,
                         .relatedURL = item.relatedURL,
                         .demoURL = item.demoURL,
                         .opensourceLicense = item.opensourceLicense,
                         .intro = item.intro,
                         .detailText = item.detailText,
                         .releaseLog = item.releaseLog,
                         .mainLangID = item.mainLangID,
                         .licenseType = item.licenseType,
                         .uiLang = item.uiLang,
                         .codeDifficulty = item.codeDifficulty,
                         .videoFileID = item.videoFileID,
                         .osID = item.osID};
}

// The required fields the refused form left blank, for the page to mark.
// The fields the form marks again after a refused save: required ones left blank, and a title or
// version that breaks its rule.
std::set<std::string> fieldsToMark(const http::Values& form) {
  std::set<std::string> marked;
  // Only blankness is tested in this loop, so a license_type of 9 is refused by the form check but
  // not marked here.
  for (const char* key : {"resource_kind", "title", "version", "main_lang_id", "license_type", "ui_lang", "tags",
                          "intro", "detail_html", "agree_terms"}) {
    if (utf8::trimmedCopy(form.get(key)).empty()) marked.insert(key);
  }
  // Categories are a list, so the parsed ids are tested rather than the text.
  if (parseFormInt64s(form, "category_id").ids.empty()) marked.insert("category_id");
  // A blank title or version is already in the set, and inserting it again changes nothing.
  if (!itemTitleOK(utf8::trimmedCopy(form.get("title")))) marked.insert("title");
  if (!itemVersionOK(utf8::trimmedCopy(form.get("version")))) marked.insert("version");
  return marked;
}

// The query carries an item reference that is parsed with the configured secret, whereas the
// posted edit_id and base_from are plain integers. A missing parameter gives 0, which loadFormItem
// takes as no item.
int64_t queryItemID(const http::Request& req, const Config& config, std::string_view name) {
  std::string value(utf8::trimmedCopy(req.query().get(name)));
  return value.empty() ? 0 : parsePathSegment(RefKind::Item, value, refSecretOf(&config)).id;
}

void renderSubmitPage(const http::Request& req, http::Response& res, const ItemSubmitPageView& page) {
  // Cookies travel in the response headers, so this one is cleared before the body is rendered.
  if (!page.dbgSQL.empty()) clearSubmitDbgDetailCookieAfterRead(res);
  renderHTML(req, res, kSubmitTemplate,
             baseTemplateData(req, T("user_submit_title"), "user", itemSubmitPageData(page)));
}

// The item.submit right of the member's group; answers the refusal, or a failed lookup, when it
// is not there.
bool maySubmit(const http::Request& req, http::Response& res, const MemberContext& ctx) {
  auto right = stores::groupHasPermission(ctx.db(), ctx.user().GroupID, "item.submit");
  if (!right) respondError(req, res, right.error());
  if (right && !*right) res.write(403, "text/plain; charset=utf-8", T("error_invalid_request"));
  // False means an answer has already been written, for a denied right as for a failed lookup, so
  // callers must return without touching the response.
  return right && *right;
}

}  // namespace

Result<SubmitDictsView> loadSubmitDicts(SqlRunner& db, std::string_view locale) {
  SubmitDictsView dicts;
  using stores::DictTable;
  // Each member is paired with the table that fills it. One failed read gives up all four lists,
  // so the form is not shown with a choice missing.
  for (auto [rows, table] :
       {std::pair{&dicts.categories, DictTable::Categories}, std::pair{&dicts.langs, DictTable::CodeLangs},
        std::pair{&dicts.databases, DictTable::Databases}, std::pair{&dicts.oses, DictTable::OS}}) {
    auto read = dictChoices(db, table, locale);
    if (!read) return std::unexpected(read.error());
    *rows = std::move(*read);
  }
  return dicts;
}

// Gives the page as stored data has it; after a refused post it is only the base for
// overlaySubmitFormPOST. The base id takes precedence over the edit id throughout, and both must
// come from the same request.
Result<ItemSubmitPageView> buildSubmitPage(const http::Request& req, const MemberContext& ctx, int64_t editID,
                                           int64_t baseID, std::string_view code) {
  const SessionUser& user = ctx.user();
  SqlRunner& db = ctx.db();
  const Config& config = ctx.config();
  // Without a storage configuration the page is still built, with uploads off and the default size
  // limits.
  std::optional<R2Config> r2 = effectiveR2Config(db, &config);
  // The member pointer picks which limit to read. A configured value counts only when positive: 20
  // is used as it is, while 0 falls back to the default.
  auto limit = [&](int64_t R2Config::*field, int64_t fallback) -> int64_t {
    return r2 && (*r2).*field > 0 ? (*r2).*field : fallback;
  };
  auto dicts = loadSubmitDicts(db, ctx.locale());
  if (!dicts) return std::unexpected(dicts.error());
  // The error code is whatever the caller passed: the code of a refusal, or the err parameter of a
  // visit.
  ItemSubmitPageView page{
      .dicts = std::move(*dicts),
      .aiAssistOn = submitAIAssistAvailable(db),
      .uploadOn = r2.has_value(),
      .shotMaxMB = limit(&R2Config::maxScreenshotMB, kDefaultMaxScreenshotMB),
      .videoMaxMB = limit(&R2Config::maxVideoMB, kDefaultMaxVideoMB),
      .archiveMaxMB = limit(&R2Config::maxArchiveMB, kDefaultMaxArchiveMB),
      .errorCode = std::string(code),
      .dbgSQL = consumeSubmitDbgDetail(req, config.app.debug, req.query().get("dbg_sql")),
      .saved = req.query().get("ok") == "1",
  };

  Result<std::optional<stores::ItemRecord>> item = loadFormItem(db, user.ID, editID, baseID);
  if (!item) return std::unexpected(item.error());
  std::vector<DownloadRow> rows;
  if (*item) {
    // The id is taken from the loaded item, not the request, so an id that loaded nothing is not
    // carried into the form. Only one of the two page ids is set.
    const int64_t itemID = (*item)->id;
    (baseID > 0 ? page.baseFrom : page.editID) = itemID;
    if (auto filled = prefillFromItem(page, db, **item); !filled) return std::unexpected(filled.error());
    page.prefillTags = submitTagsCommaPrefill(db, itemID);
    page.prefillCoverFileID = (*item)->coverFileID;
    auto editRows = itemDownloadRowsForEdit(db, baseID > 0 ? baseID : editID, **item);
    if (!editRows) return std::unexpected(editRows.error());
    rows = std::move(*editRows);
    page.resourceKind = resourceKindForForm(**item);
    page.prefill = prefillOf(**item);
  }
  // A new form, or an item without download rows, gets one blank row to fill in.
  if (rows.empty()) rows.emplace_back();
  auto prefill = prefDLRowsToMaps(db, user.ID, rows);
  if (!prefill) return std::unexpected(prefill.error());
  page.downloadRows = std::move(*prefill);
  return page;
}

// Puts the posted values over what was loaded without judging them, so that refused input comes
// back for correction. A field posted blank stays blank instead of showing the stored value again.
// On an error the page is partly changed and must not be rendered.
Status overlaySubmitFormPOST(ItemSubmitPageView& page, const http::Request& req, SqlRunner& db, int64_t userID) {
  const http::Values& form = req.form();
  // A form without a loaded item has no prefill yet, so one is created; otherwise the stored
  // values are overwritten in place.
  ItemPrefillView& prefill = page.prefill ? *page.prefill : page.prefill.emplace();
  for (auto [key, text] : {std::pair{"title", &prefill.title},
                           {"version", &prefill.version},
                           {"author", &prefill.author},
                           {"related_url", &prefill.relatedURL},
                           {"demo_url", &prefill.demoURL},
                           {"opensource_license", &prefill.opensourceLicense},
                           {"intro", &prefill.intro},
                           {"detail_html", &prefill.detailText},
                           {"release_log", &prefill.releaseLog}}) {
    // Invalid bytes come back as U+FFFD, so the page stays valid UTF-8 whatever was posted.
    *text = utf8::fromRunes(utf8::toRunes(form.get(key)));
  }
  for (auto [key, number] : {std::pair{"main_lang_id", &prefill.mainLangID},
                             {"license_type", &prefill.licenseType},
                             {"ui_lang", &prefill.uiLang},
                             {"code_difficulty", &prefill.codeDifficulty},
                             {"video_file_id", &prefill.videoFileID},
                             {"os_id", &prefill.osID}}) {
    *number = parseInt64Clamped(utf8::trimmedCopy(form.get(key)));
  }

  std::string kind(utf8::trimmedCopy(form.get("resource_kind")));
  // An unknown kind is not taken over, so the page keeps the loaded item's kind or its default.
  if (stores::itemTypeForResourceKind(kind)) page.resourceKind = kind;
  page.prefillTags = utf8::fromRunes(utf8::toRunes(form.get("tags")));
  // Only the ids are used here; the over-limit flag is acted on by checkItemSubmission.
  page.selectedCategories = parseFormInt64s(form, "category_id").ids;
  page.selectedDatabases = parseFormInt64s(form, "database_id").ids;
  page.prefillCoverFileID = parseInt64Clamped(utf8::trimmedCopy(form.get("cover_file_id")));
  page.selectedShots = parseCommaInt64s(form.get("screenshot_file_ids")).ids;
  page.downloadRows.clear();
  // The raw parser is used because the rows are wanted even when the form check has turned them
  // down.
  auto downloadRows = prefDLRowsToMaps(db, userID, parseDownloadRowsRaw(form));
  if (!downloadRows) return std::unexpected(downloadRows.error());
  page.downloadRows = std::move(*downloadRows);
  const std::string agree = form.get("agree_terms");
  // These are the two values checkItemSubmission accepts, so the box comes back ticked exactly
  // when the agreement counted.
  page.restoreAgreeTerms = agree == "on" || agree == "1";
  page.missingFields = fieldsToMark(form);
  // The posted ids replace those set while building. An id below 1 clears its field: edit_id 12
  // with base_from 0 leaves an edit id of 12 and no base.
  for (const auto& [field, target] : {std::pair{"edit_id", &page.editID}, std::pair{"base_from", &page.baseFrom}}) {
    const int64_t id = parseInt64Clamped(utf8::trimmedCopy(form.get(field)));
    if (id >= 1) {
      *target = id;
    } else {
      target->reset();
    }
  }
  return {};
}

Status fillSubmitShotPreviews(ItemSubmitPageView& page, SqlRunner& db, const Config& config, int64_t userID) {
  // Cleared before the early return, so that no previews of an earlier selection remain.
  page.shotPreviews.clear();
  if (userID <= 0 || page.selectedShots.empty()) return {};
  const std::string base = effectiveR2PublicURL(db, config.r2 ? config.r2->publicURL : "");
  // One read for the whole list, which the form's parser has already bounded.
  auto files = stores::itemFilesByIDs(db, page.selectedShots);
  if (!files) return std::unexpected(files.error());
  std::unordered_map<int64_t, std::string> shown;
  for (const stores::ItemFile& file : *files) {
    // After a refused post the ids may not have passed the file checks, so owner, kind and
    // readiness are tested before a link is made.
    if (file.userID != userID || lowerAsciiTrimmed(file.kind) != stores::kFileKindScreenshot) continue;
    if (stores::fileStatusReady(file.status)) shown[file.id] = buildR2PublicObjectURL(base, file.objectKey);
  }
  // Walks the selection rather than the rows read, which keeps its order and gives each id an
  // entry. With screenshots 9 and 5, where 9 is unusable, 9 gets an empty link and 5 a real one.
  for (int64_t id : page.selectedShots) {
    auto url = shown.find(id);
    page.shotPreviews.push_back({.fileID = id, .url = url == shown.end() ? std::string() : url->second});
  }
  return {};
}

void respondSubmitValidationErr(const http::Request& req, http::Response& res, const MemberContext& ctx, int64_t editID,
                                int64_t baseID, std::string_view code, std::string_view dbgDetail) {
  const int64_t userID = ctx.user().ID;
  SqlRunner& db = ctx.db();
  auto page = buildSubmitPage(req, ctx, editID, baseID, code);
  if (!page) return respondError(req, res, page.error());
  if (auto overlaid = overlaySubmitFormPOST(*page, req, db, userID); !overlaid) {
    return respondError(req, res, overlaid.error());
  }
  // A detail passed in replaces the one taken from the request; an empty one leaves that alone.
  if (!dbgDetail.empty()) page->dbgSQL = std::string(dbgDetail);
  if (auto previews = fillSubmitShotPreviews(*page, db, ctx.config(), userID); !previews) {
    return respondError(req, res, previews.error());
  }
  // Rendered in this response rather than after a redirect, which would lose the posted text.
  renderSubmitPage(req, res, *page);
}

void HandleUserSubmitPage(http::Request& req, http::Response& res, const MemberContext& ctx) {
  if (!maySubmit(req, res, ctx)) return;
  const Config& config = ctx.config();
  // "id" names an item to edit and "from" the base of a new version.
  auto page = buildSubmitPage(req, ctx, queryItemID(req, config, "id"), queryItemID(req, config, "from"),
                              req.query().get("err"));
  if (!page) return respondError(req, res, page.error());
  // With no posted values to lay over the page, the links follow the stored screenshots of the
  // loaded item.
  if (auto previews = fillSubmitShotPreviews(*page, ctx.db(), config, ctx.user().ID); !previews) {
    return respondError(req, res, previews.error());
  }
  renderSubmitPage(req, res, *page);
}

void HandleUserSubmitPost(http::Request& req, http::Response& res, const MemberContext& ctx) {
  // Checked again for the post, which can arrive without the form having been shown;
  // postSubmitForm does not check the right itself.
  if (!maySubmit(req, res, ctx)) return;
  postSubmitForm(req, res, ctx);
}

}  // namespace vt::accounts

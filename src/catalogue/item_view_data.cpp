/*
 * Runs the reads behind one item page and gathers them in an ItemPageView. publicItemPageView goes
 * from settings, screenshots, related items and facets to downloads, paid order, video, comments,
 * the viewer's marks and the author. A read that reports an error ends it at once, so a
 * half-filled view is not returned. The order matters in two places: the marks statement needs the
 * comment ids and showAuthorStrip, so both are settled before it.
 */
#include "catalogue/item_view_data.h"

#include <chrono>

#include "catalogue/dict_names.h"
#include "catalogue/download_redirect.h"
#include "catalogue/item_facets.h"
#include "catalogue/item_view_sections.h"
#include "catalogue/query_links.h"
#include "catalogue/votes.h"
#include "core/i18n/translate.h"
#include "core/session/request_context.h"
#include "core/session/request_locale.h"
#include "core/settings/site_settings.h"
#include "db/convert.h"
#include "platform/base/utf8.h"
#include "services/archive_index/archive_index_state.h"
#include "services/downloads/download_views.h"
#include "services/storage/r2_object_store.h"
#include "services/storage/r2_settings.h"
#include "stores/comments/comment_lists.h"
#include "stores/dicts/dict_choices.h"
#include "stores/items/item_file_reads.h"
#include "stores/items/item_lineage.h"
#include "stores/users/user_reads.h"
#include "stores/votes/viewer_marks.h"

namespace vt::catalogue {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

struct MainLanguage {
  std::string display, filterURL;
};

// Without names both fields stay empty. The filter uses the trimmed slug and falls back to the id,
// so language 7 with a blank slug is filtered by "7".
MainLanguage mainLanguage(const std::optional<stores::DictNames>& names, int64_t langID, std::string_view locale) {
  if (!names) return MainLanguage{};
  std::string slug = utf8::trimmedCopy(names->slug);
  return MainLanguage{dictDisplayName(*names, locale),
                      browseFilterQueryLink("lang", slug.empty() ? std::to_string(langID) : slug)};
}

// Empty when there is no ready video of the item's own; an error when a read fails.
Result<std::string> videoURL(SqlRunner& db, const std::optional<R2Config>& settings, int64_t itemID,
                             int64_t videoFileID) {
  // An item without a video id, or a site without storage settings, costs no query here.
  if (!settings || videoFileID <= 0) return "";
  auto file = stores::itemFileByID(db, videoFileID);
  if (!file) return std::unexpected(file.error());
  if (!*file || !downloads::fileReadyAsStored((*file)->status)) return "";
  // The video id comes from the item record, so the file's own item is checked against this item's
  // lineage. An id that points at an unrelated item's file gives an empty URL, not a link to that
  // file.
  auto held = stores::ItemLineage(db, itemID).holds((*file)->itemID);
  if (!held) return std::unexpected(held.error());
  if (!*held) return "";
  const std::string& key = (*file)->objectKey;
  if (key.empty()) return "";
  auto presigner = NewR2Presigner(settings->endpoint, settings->region, settings->accessKeyID,
                                  settings->secretAccessKey, settings->bucket);
  // Failing to build the presigner or to sign the URL leaves the page without a video, while a
  // failed database read above is passed on as an error.
  if (!presigner) return "";
  // A configured lifetime of zero or less falls back to the default, so the link is not signed
  // with a non-positive duration.
  int64_t lifetime = settings->presignSeconds > 0 ? settings->presignSeconds : kDefaultPresignSeconds;
  auto url = presigner->PresignGetObjectAttachment(key, "", std::chrono::seconds(lifetime));
  return url ? *url : "";
}

// The item's own author text, else its owner's nickname or name; empty when the owner is gone.
Result<std::string> authorDisplay(SqlRunner& db, const stores::ItemRecord& item) {
  std::string author = utf8::trimmedCopy(item.author);
  // The owner is read only when the item's own author text is blank.
  if (!author.empty()) return author;
  auto owner = stores::readUserByID(db, item.userID);
  if (!owner) return std::unexpected(owner.error());
  if (!*owner) return std::string();
  std::string nickname = utf8::trimmedCopy((*owner)->nickname);
  return nickname.empty() ? utf8::trimmedCopy((*owner)->username) : nickname;
}

}  // namespace

std::string itemUILangLabel(int64_t value) {
  switch (value) {
    case 1:
      return T("ui_lang_multi");
    case 2:
      return T("ui_lang_en");
    case 3:
      return T("ui_lang_zh_tw");
    case 4:
      return T("ui_lang_zh_cn");
    default:
      return T("license_unknown");
  }
}

std::string itemLicensePublicLabel(int64_t value) {
  switch (value) {
    case 1:
      return T("license_share");
    case 2:
      return T("license_os");
    case 3:
      return T("license_trial");
    case 4:
      return T("license_free");
    case 5:
      return T("license_commercial");
    default:
      return T("license_unknown");
  }
}

Result<ItemPageView> publicItemPageView(SqlRunner& db, const Config* config, const stores::ItemRecord& item,
                                        const std::optional<SessionUser>& viewer, std::string_view guestKey,
                                        bool preview) {
  // An empty result here does not stop the page: uploadOn becomes false and videoURL stays empty.
  // The public base URL is fetched separately and decides whether screenshots are listed.
  std::optional<R2Config> settings = effectiveR2Config(db, config);
  std::string publicBase = effectiveR2PublicURL(db, config && config->r2 ? config->r2->publicURL : "");
  const int64_t itemID = item.id;
  const int64_t ownerID = item.userID;
  ItemPageView view{.item = item, .locale = CurrentLocale(), .signedIn = viewer.has_value(), .preview = preview};
  // The test for a positive owner id keeps an item without an owner from being matched to a
  // viewer.
  view.viewerIsOwner = viewer && ownerID > 0 && viewer->ID == ownerID;
  view.uploadOn = settings.has_value();
  const std::string refSecret = refSecretOf(config);

  auto screens = itemScreens(db, itemID, publicBase);
  if (!screens) return std::unexpected(screens.error());
  view.screens = std::move(*screens);
  auto related = itemRelated(db, item, view.locale, refSecret);
  if (!related) return std::unexpected(related.error());
  view.related = std::move(*related);
  const int64_t langID = item.mainLangID;
  auto facets = keptItemFacets(db, itemID, langID, item.osID);
  if (!facets) return std::unexpected(facets.error());
  // A const reference into what `facets` holds, so the lists below are copied into the view
  // instead of moved, and `facets` has to live as long as `shown` is used.
  const ItemFacets& shown = **facets;
  view.categories = shown.categories;
  view.databases = shown.databases;
  view.tags = itemTagLinks(shown.tags, shown.enabledTagKeys);
  MainLanguage lang = mainLanguage(shown.language, langID, view.locale);
  view.langDisplay = std::move(lang.display);
  view.langFilterURL = std::move(lang.filterURL);
  view.osDisplay = shown.os ? dictDisplayName(*shown.os, view.locale) : "";

  auto downloadFiles = downloads::loadItemDownloadFiles(db, itemID, item);
  if (!downloadFiles) return std::unexpected(downloadFiles.error());
  view.downloads = downloads::publicDownloadRowViews(*downloadFiles, itemID, refSecret);
  const stores::ItemFile* primaryArchive = primaryArchiveFile(*downloadFiles, item);
  // With no primary archive the id is 0, the status stays empty and no indexing is started.
  view.archiveFileID = primaryArchive ? primaryArchive->id : 0;
  // The owner or an administrator retries a failed index at once; other views only after a wait.
  if (primaryArchive) {
    view.archiveIndexStatus = kickArchiveIndexFromState(db, view.archiveFileID, primaryArchive->indexStatus,
                                                        view.viewerIsOwner || (viewer && viewer->isAdmin()));
  }

  view.downloadNeedsLogin = siteConfigBool(db, "download_need_login", false);
  // Guests and free items skip the query and keep hasPaidOrder at false. A guest is therefore
  // refused a paid item in publicItemPageData even when the site does not ask for a login to
  // download.
  if (viewer && item.paidAccess()) {
    auto held = publishedItemHasPaidOrder(db, viewer->ID, itemID);
    if (!held) return std::unexpected(held.error());
    view.hasPaidOrder = *held;
  }

  // Also controls the follow lookup further down. When member 30 opens a published item of owner
  // 12, the marks read gets author 12; for the owner's own visit or a preview it gets 0.
  view.showAuthorStrip = ownerID >= 1 && !preview && !view.viewerIsOwner;
  auto video = videoURL(db, settings, itemID, item.videoFileID);
  if (!video) return std::unexpected(video.error());
  view.videoURL = std::move(*video);
  auto comments = itemComments(db, itemID);
  if (!comments) return std::unexpected(comments.error());
  std::vector<int64_t> commentIDs;
  // Collected before the marks read so that the viewer's votes on the listed comments come back
  // with the other marks, without a query per comment.
  for (const stores::ItemCommentEntry& c : (*comments)->read) commentIDs.push_back(c.id);
  // The viewer's own marks, all in one statement.
  auto marks = stores::readViewerMarks(
      db, {.voter = viewer ? stores::VoterKey{viewer->ID, ""} : stores::VoterKey{0, std::string(guestKey)},
           .target = stores::VoteTarget::Item,
           .targetID = itemID,
           .commentTarget = stores::VoteTarget::ItemComment,
           .commentIDs = std::move(commentIDs),
           .favorite = stores::FavoriteTarget::Item,
           .authorID = view.showAuthorStrip ? ownerID : 0});
  if (!marks) return std::unexpected(marks.error());
  view.favorite = marks->favorite;
  view.votes = marks->votes;
  view.followingAuthor = marks->followingAuthor;
  // Joins the two reads by comment id; the kept comment list itself carries no viewer's votes.
  view.comments = itemCommentViews(*comments, marks->commentVotes);
  auto author = authorDisplay(db, item);
  if (!author) return std::unexpected(author.error());
  view.author = std::move(*author);
  return view;
}

}  // namespace vt::catalogue

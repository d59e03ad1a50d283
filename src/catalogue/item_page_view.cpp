/*
 * Turns a filled ItemPageView into the Map of names and values that the page template reads.
 * publicItemPageData takes no database handle and returns no error, so each read and its failure
 * has to be dealt with before the view arrives. What is left here is trimming, formatting, labels,
 * links and the one decision whether a download is offered.
 */
#include "catalogue/item_page_view.h"

#include "catalogue/item_card.h"
#include "catalogue/item_view_data.h"
#include "catalogue/item_view_sections.h"
#include "platform/base/format.h"
#include "platform/base/utf8.h"
#include "services/markdown/markdown.h"
#include "services/records/item_values.h"

namespace vt::catalogue {

using namespace vt::services;

namespace {

// Stops at the first usable row. A row that has a file which is not ready does not count unless it
// also has a mirror, and an empty list gives false.
bool anyRowUsable(const List& rows) {
  for (const Value& row : rows) {
    if (row["HasMirror"].asBool() || (row["HasFile"].asBool() && row["FileReady"].asBool())) return true;
  }
  return false;
}

}  // namespace

Map publicItemPageData(const ItemPageView& view) {
  const stores::ItemRecord& item = view.item;
  const int64_t itemID = item.id;
  const int64_t itemType = item.itemType;
  const bool paid = item.paidAccess();
  // All three conditions must hold. A signed-in visitor facing a paid item with a ready file but
  // no order gets false; for a free item hasPaidOrder is not looked at.
  const bool canDownload =
      (!view.downloadNeedsLogin || view.signedIn) && anyRowUsable(view.downloads.views) && (!paid || view.hasPaidOrder);
  // Trimmed once for both DetailHas and DetailHTML, so a text of blanks alone counts as having no
  // detail.
  const std::string detail = utf8::trimmedCopy(item.detailText);
  // OgImage tests for an empty list first, because front() on an empty list is undefined.
  // ItemTypeFilterURL is empty for types other than 1 and 2. PriceYuan divides the stored cents by
  // 100, so 1990 becomes "19.90".
  return Map{
      {"Item", itemValues(item)},
      {"Screens", view.screens},
      {"OgImage", view.screens.empty() ? std::string() : view.screens.front()["URL"].asString()},
      {"IsFav", view.favorite},
      {"Liked", view.votes.liked},
      {"Disliked", view.votes.disliked},
      {"CanFav", view.signedIn},
      {"LikeCount", item.likeCount},
      {"DislikeCount", item.dislikeCount},
      {"ItemID", itemID},
      {"UploadOn", view.uploadOn},
      {"DetailHas", !detail.empty()},
      {"DetailHTML", KeptItemDetailMarkdown(detail)},
      {"IntroHTML", KeptItemDetailMarkdown(utf8::trimmedCopy(item.intro))},
      {"CatLinks", itemDictLinks(view.categories, "category", view.locale)},
      {"DbLinks", itemDictLinks(view.databases, "db", view.locale)},
      {"ItemTags", view.tags},
      {"LangDisplay", view.langDisplay},
      {"LangFilterURL", view.langFilterURL},
      {"ItemTypeFilterURL",
       itemType == 1 || itemType == 2 ? strf("/source?type=%lld", static_cast<long long>(itemType)) : ""},
      {"ResourceKindLabel", publicResourceKindLabel(itemType, item.codeKind, view.locale)},
      {"osDisplay", view.osDisplay},
      {"UILangDisplay", itemUILangLabel(item.uiLang)},
      {"LicenseDisplay", itemLicensePublicLabel(item.licenseType)},
      {"ArchiveSizeBytes", view.downloads.readyBytes},
      {"ArchiveSizeHuman", downloads::formatByteSize(view.downloads.readyBytes)},
      {"HasArchivePreview", view.downloads.anyReady},
      {"DownloadRows", view.downloads.views},
      {"ArchiveFileID", view.archiveFileID},
      {"ArchiveIndexStatus", view.archiveIndexStatus},
      {"ArchiveTreeAPI", strf("/api/item/%lld/archive/tree", static_cast<long long>(itemID))},
      {"VideoURL", view.videoURL},
      {"CanDownload", canDownload},
      {"NeedsLoginDL", !view.signedIn && view.downloadNeedsLogin},
      {"IsPaidAccess", paid},
      {"HasPaidOrder", view.hasPaidOrder},
      {"PriceYuan", strf("%.2f", static_cast<double>(item.priceCents) / 100.0)},
      {"Comments", view.comments},
      {"Related", view.related},
      {"AuthorDisplay", view.author},
      {"ReleaseLog", utf8::trimmedCopy(item.releaseLog)},
      {"AdminPreview", view.preview},
      {"AuthorUserID", item.userID},
      {"FollowingAuthor", view.followingAuthor},
      {"ViewerIsItemOwner", view.viewerIsOwner},
      {"ShowAuthorSocialStrip", view.showAuthorStrip},
  };
}

}  // namespace vt::catalogue

#include "catalogue/item_page_view.h"

#include "catalogue/item_card.h"
#include "catalogue/item_view_data.h"
#include "catalogue/item_view_sections.h"
#include "catalogue/row_column.h"
#include "db/convert.h"
#include "platform/base/format.h"
#include "platform/base/utf8.h"
#include "services/markdown/markdown.h"

namespace vt::catalogue {

using namespace vt::db;
using namespace vt::services;

namespace {

std::string trimmedText(const Value& v) { return utf8::trimmedCopy(toString(v)); }

bool anyRowUsable(const List& rows) {
  for (const Value& row : rows) {
    if (row["HasMirror"].asBool() || (row["HasFile"].asBool() && row["FileReady"].asBool())) return true;
  }
  return false;
}

}  // namespace

Map publicItemPageData(const ItemPageView& view) {
  const Row& item = view.item;
  const int64_t itemID = toInt64(column(item, "id"));
  const int64_t itemType = toInt64(column(item, "item_type"));
  const bool paid = toInt64(column(item, "access_mode")) == 1;
  const bool canDownload = (!view.downloadNeedsLogin || view.signedIn) && anyRowUsable(view.downloads.views) &&
                           (!paid || view.hasPaidOrder);
  const std::string detail = trimmedText(column(item, "detail_html"));
  return Map{
      {"Item", item},
      {"Screens", view.screens},
      {"OgImage", view.screens.empty() ? std::string() : view.screens.front()["URL"].asString()},
      {"IsFav", view.favorite},
      {"Liked", view.votes.liked},
      {"Disliked", view.votes.disliked},
      {"CanFav", view.signedIn},
      {"LikeCount", toInt64(column(item, "like_count"))},
      {"DislikeCount", toInt64(column(item, "dislike_count"))},
      {"ItemID", itemID},
      {"UploadOn", view.uploadOn},
      {"DetailHas", !detail.empty()},
      {"DetailHTML", KeptItemDetailMarkdown(detail)},
      {"IntroHTML", KeptItemDetailMarkdown(trimmedText(column(item, "intro")))},
      {"CatLinks", itemDictLinks(view.categories, "category", view.locale)},
      {"DbLinks", itemDictLinks(view.databases, "db", view.locale)},
      {"ItemTags", view.tags},
      {"LangDisplay", view.langDisplay},
      {"LangFilterURL", view.langFilterURL},
      {"ItemTypeFilterURL",
       itemType == 1 || itemType == 2 ? strf("/source?type=%lld", static_cast<long long>(itemType)) : ""},
      {"ResourceKindLabel", publicResourceKindLabel(itemType, toInt64(column(item, "code_kind")), view.locale)},
      {"osDisplay", view.osDisplay},
      {"UILangDisplay", itemUILangLabel(toInt64(column(item, "ui_lang")))},
      {"LicenseDisplay", itemLicensePublicLabel(toInt64(column(item, "license_type")))},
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
      {"PriceYuan", strf("%.2f", static_cast<double>(toInt64(column(item, "price_cents"))) / 100.0)},
      {"Comments", view.comments},
      {"Related", view.related},
      {"AuthorDisplay", view.author},
      {"ReleaseLog", trimmedText(column(item, "release_log"))},
      {"AdminPreview", view.preview},
      {"AuthorUserID", toInt64(column(item, "user_id"))},
      {"FollowingAuthor", view.followingAuthor},
      {"ViewerIsItemOwner", view.viewerIsOwner},
      {"ShowAuthorSocialStrip", view.showAuthorStrip},
  };
}

}  // namespace vt::catalogue

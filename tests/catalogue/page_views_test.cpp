// The catalogue pages' conversions from their views to template values, where they hold a rule.
#include <gtest/gtest.h>

#include "catalogue/item_page_view.h"

namespace vt::catalogue {
namespace {

// A mirror makes a row usable by itself, while a file counts only together with FileReady: (false,
// true, false) below is a row that cannot be downloaded.
Value downloadRow(bool mirror, bool file, bool ready) {
  return Map{{"HasMirror", mirror}, {"HasFile", file}, {"FileReady", ready}};
}

TEST(CataloguePageViews, ADownloadIsOfferedOnlyWhenUsableAllowedAndPaidFor) {
  const struct {
    const char* name;
    List rows;
    bool needsLogin, signedIn, paid, hasPaidOrder;
    bool canDownload, needsLoginShown;
  } cases[] = {
      {"mirror", {downloadRow(true, false, false)}, false, false, false, false, true, false},
      {"ready file", {downloadRow(false, true, true)}, false, false, false, false, true, false},
      {"file not ready", {downloadRow(false, true, false)}, false, false, false, false, false, false},
      {"no rows", {}, false, true, false, false, false, false},
      {"guest where sign-in is asked", {downloadRow(true, false, false)}, true, false, false, false, false, true},
      {"member where sign-in is asked", {downloadRow(true, false, false)}, true, true, false, false, true, false},
      {"paid without order", {downloadRow(true, false, false)}, false, true, true, false, false, false},
      {"paid with order", {downloadRow(true, false, false)}, false, true, true, true, true, false},
  };
  // The flags are independent gates, so a usable mirror row is still refused to a guest when
  // sign-in is asked, and to a signed-in member when the item is paid and no order exists.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A paid case becomes access mode 1, the value that makes hasPaidOrder matter; the other cases
    // keep 0.
    ItemPageView view{.item = {.id = 9, .accessMode = c.paid ? 1 : 0},
                      .signedIn = c.signedIn,
                      .downloadNeedsLogin = c.needsLogin,
                      .hasPaidOrder = c.hasPaidOrder};
    view.downloads.views = c.rows;
    const Map data = publicItemPageData(view);
    EXPECT_EQ(data.at("CanDownload"), Value(c.canDownload));
    // The sign-in hint is not the mere opposite of CanDownload: the unpaid member and the item
    // without rows are refused too, yet get no hint.
    EXPECT_EQ(data.at("NeedsLoginDL"), Value(c.needsLoginShown));
  }
}

TEST(CataloguePageViews, TheFirstScreenshotIsTheSharingImage) {
  ItemPageView view;
  // A page without screenshots still carries the key, with empty text, so at() finds it.
  EXPECT_EQ(publicItemPageData(view).at("OgImage"), Value(""));
  view.screens = List{Value(Map{{"URL", "https://cdn.test/a.png"}}), Value(Map{{"URL", "https://cdn.test/b.png"}})};
  EXPECT_EQ(publicItemPageData(view).at("OgImage"), Value("https://cdn.test/a.png"));
}

}  // namespace
}  // namespace vt::catalogue

// The back-office screens' conversions from their views to template values, where they hold a rule.
#include <gtest/gtest.h>

#include "admin/article_audit_views.h"
#include "admin/audit_detail_view.h"
#include "admin/tags_screen.h"
#include "core/i18n/translate.h"

namespace vt::admin {

using namespace vt::core;

namespace {

// Rows keep the order of the view's tags, so a row index picks a tag. The first tag's name is one
// space and counts as no name, so its label is the trimmed key "cpp". Tags 1 and 4 are pending,
// which makes PendingCount 2. The query and status filter do not thin out the rows here: Total is
// still 4.
TEST(AdminPageViews, TagRowsShowTheirKeyWithoutANameAndCountThePendingOnes) {
  const TagsScreenView view{.tags = {{.id = 1, .name = " ", .key = " cpp ", .status = stores::TagStatus::Pending},
                                     {.id = 2, .name = "Go", .key = "go", .status = stores::TagStatus::Active},
                                     {.id = 3, .name = "Old", .key = "old", .status = stores::TagStatus::Disabled},
                                     {.id = 4, .name = "New", .key = "new", .status = stores::TagStatus::Pending}},
                            .query = "o",
                            .statusFilter = "2"};
  const Map data = tagsScreenData(view);
  EXPECT_EQ(data.at("Total"), Value(int64_t{4}));
  EXPECT_EQ(data.at("PendingCount"), Value(int64_t{2}));
  const struct {
    std::size_t row;
    const char* label;
    const char* statusKey;
    const char* css;
  } cases[] = {{0, "cpp", "handlers.admin_tags.status_pending", "bg-warning text-dark"},
               {1, "Go", "handlers.admin_tags.status_enabled", "bg-success"},
               {2, "Old", "handlers.admin_tags.status_disabled", "bg-secondary"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    const Value& row = data.at("Rows").asList().at(c.row);
    EXPECT_EQ(row["Label"], Value(c.label));
    // The expected text is looked up through T as well, so a reworded translation does not break
    // the test; only a wrong key does.
    EXPECT_EQ(row["StatusLabel"], Value(T(c.statusKey)));
    EXPECT_EQ(row["StatusClass"], Value(c.css));
  }
  // The link is built from the trimmed key, otherwise " cpp " would put its spaces into the path.
  EXPECT_EQ(data.at("Rows").asList().at(0)["BrowseURL"], Value("/tag/cpp"));
}

// The view is the default one apart from its status, so nothing else can switch CanDecide on or
// off.
TEST(AdminPageViews, AnArticleIsDecidedOnlyWhileItWaits) {
  using stores::ArticleStatus;
  for (ArticleStatus status : {ArticleStatus::Draft, ArticleStatus::Pending, ArticleStatus::Published,
                               ArticleStatus::Rejected, ArticleStatus::Offline}) {
    SCOPED_TRACE(static_cast<int>(status));
    ArticleAuditDetailView view;
    view.entry.article.status = status;
    EXPECT_EQ(articleAuditDetailData(view).at("CanDecide"), Value(status == ArticleStatus::Pending));
  }
}

// A code outside the known ones, such as "<script>", gives the same empty text as no code, so what
// stands in errorCode is not echoed. The "Error" entry must exist even then, because at() throws
// on a missing key.
TEST(AdminPageViews, OnlyKnownOutcomeCodesShowAnError) {
  const struct {
    const char* code;
    const char* key;  // empty: no message
  } cases[] = {{"reason", "handlers.admin_articles.need_reason"},
               {"status", "handlers.admin_articles.not_pending"},
               {"db", "handlers.admin_articles.db_failed"},
               {"", ""},
               {"<script>", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const ArticleAuditDetailView view{.errorCode = c.code};
    // The first character of key decides: for "" it is the terminating zero, which picks the empty
    // string without a lookup.
    EXPECT_EQ(articleAuditDetailData(view).at("Error"), Value(*c.key ? T(c.key) : std::string()));
  }
}

// Without a decision the "Flash" entry is absent, not empty.
TEST(AdminPageViews, TheAuditListSaysADecisionWasMadeOnlyAfterOne) {
  EXPECT_FALSE(articleAuditListData({}).contains("Flash"));
  EXPECT_EQ(articleAuditListData({.decided = true}).at("Flash"), Value(T("handlers.admin_articles.decided")));
}

// A link needs a base address, a key and the status "ready", which is compared without regard to
// case and outer spaces. Base and key are joined by exactly one slash, whether or not the key
// begins with one. The key "/" has nothing left after its slash and counts as empty.
TEST(AdminPageViews, AScreenshotIsLinkedOnlyWhenItsFileIsReadyAndServed) {
  const struct {
    const char* base;
    const char* key;
    const char* status;
    const char* url;
  } cases[] = {{"https://cdn.test", "/shots/a.png", " Ready ", "https://cdn.test/shots/a.png"},
               {"https://cdn.test", "shots/a.png", "ready", "https://cdn.test/shots/a.png"},
               {"", "shots/a.png", "ready", ""},
               {"https://cdn.test", "/", "ready", ""},
               {"https://cdn.test", "", "", ""},
               {"https://cdn.test", "shots/a.png", "pending", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " " + c.key + " " + c.status);
    AuditDetailView view{.screenshots = {{.id = 7, .objectKey = c.key, .fileStatus = c.status}},
                         .publicBaseURL = c.base};
    // A screenshot that cannot be linked stays in the list with an empty public_url.
    EXPECT_EQ(auditDetailData(view).at("Screenshots").asList().at(0)["public_url"], Value(c.url));
  }
}

// An empty optional becomes a null value under its key. The same view is then filled and converted
// again.
TEST(AdminPageViews, AnAuditedItemWithoutSubmitterOrPredecessorShowsNeither) {
  AuditDetailView view{.item = {.id = 5}};
  Map data = auditDetailData(view);
  EXPECT_TRUE(data.at("Submitter").isNull());
  EXPECT_TRUE(data.at("ReplacesItem").isNull());

  view.submitter = stores::UserRecord{.id = 3, .username = "ann", .nickname = "Ann"};
  view.replaces = stores::ItemRecord{.id = 4};
  data = auditDetailData(view);
  EXPECT_EQ(data.at("Submitter")["username"], Value("ann"));
  EXPECT_EQ(data.at("ReplacesItem")["id"], Value(int64_t{4}));
}

}  // namespace
}  // namespace vt::admin

// Every kind of kept value read again off the readers' path is read again by the site's own pages
// after the request that handed the re-read off has ended, as the site's background work runs it:
// a read (or patch) that kept a reference to something of the request would read freed memory,
// which the sanitizer build reports. A kind the pages never read again fails the test, so that a
// new kind is not left out.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "admin/admin_fixture.h"
#include "app/started_site.h"
#include "core/refs/public_ref.h"
#include "db/kept/kept_kinds.h"
#include "support/held_off_path.h"

namespace vt {
namespace {

using db::KeptKind;
using namespace std::chrono_literals;

constexpr int64_t kArticleID = 7501;

class OffPathRereads : public test::AdminTest {
 protected:
  void SetUp() override {
    test::AdminTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const char* sql : test::kCatalogueSeed) exec(sql);
    exec(
        "INSERT INTO vt_articles (id, user_id, title, content_format, content_raw, status, published_at, created_at, "
        "updated_at) VALUES (?, 1, 'An article', 2, 'Some words', 2, 1, 1, 1)",
        {kArticleID});
    // A database handle of its own, whose kinds are all made from here on: each value is aged as
    // soon as it is kept, so that its next reader hands its re-read off.
    auto handle = db::OpenMySQL(*suiteConfig_);
    ASSERT_TRUE(handle) << handle.error().message;
    own_ = *handle;
    own_->kept()->setMaxAge(0ms);
    held_.emplace(own_->kept()->offPath());
    site_.emplace();
    Status started = site_->start(own_);
    ASSERT_TRUE(started) << started.error().message;
  }
  void TearDown() override {
    site_.reset();
    held_.reset();
    if (own_) (void)own_->Close();
    test::AdminTest::TearDown();
  }

  // The re-reads handed off so far, run on a thread of their own once every request that handed
  // them off has been answered; the kinds they read.
  std::set<KeptKind> rereadAfterwards() {
    std::vector<KeptKind> ran;
    std::thread([&] { ran = held_->runQueued(); }).join();
    return {ran.begin(), ran.end()};
  }

  std::shared_ptr<db::Database> own_;
  std::optional<test::HeldOffPath> held_;
  std::optional<test::StartedSite> site_;
};

std::string namesOf(const std::set<KeptKind>& kinds) {
  std::string names;
  for (KeptKind kind : kinds) names += (names.empty() ? "" : ", ") + std::string(db::keptKindName(kind));
  return names;
}

// Each page twice, the re-reads run after each; then once more, its re-reads held while a change
// of rows it does not show is patched into its values by the next request, so that they land
// behind the patched values and are brought up to them by copies of the patches.
TEST_F(OffPathRereads, EveryKindIsReadAgainAfterTheRequestThatHandedItOffEnded) {
  const std::string article = "/article/" + core::EncodePublicArticleRef(kArticleID).value_or("?");
  const struct Page {
    int64_t member;  // 0: a visitor
    std::string target;
    int status;
    std::vector<KeptKind> kinds;  // read again after this page at least
  } pages[] = {
      {0,
       "/source",
       200,
       {KeptKind::SiteSettings, KeptKind::Announcements, KeptKind::Categories, KeptKind::BrowseLists, KeptKind::Cards,
        KeptKind::BrowseDictionaries, KeptKind::Rankings, KeptKind::TagCloud}},
      {0, "/source?lang=php&q=alpha", 200, {KeptKind::DictFilters, KeptKind::SearchLists, KeptKind::BrowseTitles}},
      {0,
       "/item/1",
       200,
       {KeptKind::PublishedItems, KeptKind::ItemFacets, KeptKind::ItemComments, KeptKind::RelatedItems,
        KeptKind::DownloadRows}},
      {0, "/tag/rust", 200, {KeptKind::TagHubItems, KeptKind::TagHubArticles}},
      {0, article, 200, {KeptKind::ArticlePages}},
      {kMemberID, "/item/1", 200, {KeptKind::SessionUsers, KeptKind::MemberMarks}},
      {kMemberID, "/user/submit", 200, {KeptKind::GroupRights}},
  };
  db::ChangeSet elsewhere;  // rows of the row groups no page here shows
  for (db::ChangeGroup group : db::kRowGroups) elsewhere.add(group, 999);

  std::set<KeptKind> covered;
  for (const Page& page : pages) {
    SCOPED_TRACE((page.member ? "member " : "visitor ") + page.target);
    auto get = [&] { return site_->send(page.member, page.member ? "member" : "", "GET", page.target).status; };
    std::set<KeptKind> reread;
    for (int round = 0; round < 2; ++round) {
      ASSERT_EQ(get(), page.status);
      reread.merge(rereadAfterwards());
    }
    for (KeptKind kind : page.kinds) {
      EXPECT_TRUE(reread.contains(kind)) << db::keptKindName(kind) << " was not read again";
    }
    covered.insert(reread.begin(), reread.end());

    ASSERT_EQ(get(), page.status);
    own_->changes().recordRemote(elsewhere);
    ASSERT_EQ(get(), page.status);
    rereadAfterwards();
  }

  std::set<KeptKind> missing;
  for (std::size_t i = 0; i < db::kKeptKindCount; ++i) {
    if (!covered.contains(static_cast<KeptKind>(i))) missing.insert(static_cast<KeptKind>(i));
  }
  EXPECT_TRUE(missing.empty()) << "never read again off the path: " << namesOf(missing);
  RecordProperty("kinds read again", namesOf(covered));
}

}  // namespace
}  // namespace vt

/*
 * Runs the article store's statements against a real schema and checks both what they return and
 * what they leave in the rows. Before each test the fixture empties the tables and adds two users,
 * an owner and a stranger; articles are then made through insertArticle, and plain SQL sets up
 * further states. Writes answer with the number of rows changed, so 1 means the row met the
 * statement's conditions and 0 that it did not. An error is a third outcome, which value_or(-1)
 * keeps apart from both.
 */
#include <gtest/gtest.h>

#include "stores/articles/article_files.h"
#include "stores/articles/article_moderation.h"
#include "stores/articles/article_reads.h"
#include "stores/articles/article_writes.h"
#include "stores/store_fixture.h"

namespace vt::stores {

using namespace vt::db;

namespace {

// The two ids are fixed because SetUp inserts the users under them, so rows written in plain SQL
// can name their owner directly.
constexpr int64_t kAuthor = 2;
constexpr int64_t kOther = 3;
// A fixed time instead of the clock, so stored times can be compared exactly; later changes are
// written as kNow + 5 or kNow + 9.
constexpr int64_t kNow = 1700000000;

// The loops over all statuses take them from this list. A status added to the enum has to be added
// here too, or those tests pass without trying it.
constexpr ArticleStatus kEveryStatus[] = {ArticleStatus::Draft,    ArticleStatus::Pending, ArticleStatus::Published,
                                          ArticleStatus::Rejected, ArticleStatus::Offline, ArticleStatus::Deleted};

class ArticleStoreTest : public test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // A skip or fatal failure in the base SetUp does not stop this function by itself, and the
    // lines below need the database.
    if (IsSkipped() || HasFatalFailure()) return;
    emptyTables({"vt_articles", "vt_users", "vt_item_files", "vt_tags", "vt_article_tag_rel"});
    addUser(kAuthor, "author");
    addUser(kOther, "other");
  }

  // Makes an article in any status directly, without the moves that normally lead there. Returns 0
  // when the insert failed, after recording the failure.
  int64_t addArticle(ArticleStatus status, int64_t userID = kAuthor, const std::string& title = "Notes",
                     int64_t publishedAt = kNow) {
    auto id = insertArticle(*db, {.userID = userID,
                                  .title = title,
                                  .summary = "About " + title,
                                  .contentRaw = "body",
                                  .status = status,
                                  .createdAt = kNow});
    EXPECT_TRUE(id) << id.error().message;
    // Every article gets a publication time and a reject reason, drafts too. A list that leaves
    // one out must therefore go by its status, and the update test has a reason to see cleared.
    exec("UPDATE vt_articles SET published_at = ?, reject_reason = 'why' WHERE id = ?", {publishedAt, id.value_or(0)});
    return id.value_or(0);
  }
  // Reads the row afresh on each call, so a check after a write sees what was stored. A failed or
  // empty read is recorded and gives a blank record, so the caller's comparison still runs.
  ArticleRecord article(int64_t id) {
    auto found = findArticle(*db, id);
    EXPECT_TRUE(found && *found);
    return found && *found ? **found : ArticleRecord{};
  }
  // Reduces a list to its titles in the order returned, so one comparison checks both the choice
  // and the order. A failed read gives an empty list here, like a read that found nothing.
  static std::vector<std::string> titles(const Result<std::vector<ArticleEntry>>& entries) {
    std::vector<std::string> out;
    if (entries) {
      for (const ArticleEntry& e : *entries) out.push_back(e.article.title);
    }
    return out;
  }
};

TEST_F(ArticleStoreTest, CountersMoveByOneAndNeverBelowZero) {
  const int64_t id = addArticle(ArticleStatus::Published);
  // The return value is the number of rows changed, not the new total: both likes return 1 while
  // the counter goes to 2.
  EXPECT_EQ(adjustArticleCounter(*db, id, ArticleCounter::Likes, true).value_or(-1), 1);
  EXPECT_EQ(adjustArticleCounter(*db, id, ArticleCounter::Likes, true).value_or(-1), 1);
  EXPECT_EQ(adjustArticleCounter(*db, id, ArticleCounter::Views, true).value_or(-1), 1);
  EXPECT_EQ(article(id).likeCount, 2);
  EXPECT_EQ(article(id).viewCount, 1);
  EXPECT_EQ(article(id).dislikeCount, 0);

  // With false the counter goes down. At 0 the row is left alone, so the answer is 0 rows and not
  // a negative counter.
  EXPECT_EQ(adjustArticleCounter(*db, id, ArticleCounter::Dislikes, false).value_or(-1), 0) << "already 0";
  EXPECT_EQ(article(id).dislikeCount, 0);
  EXPECT_EQ(adjustArticleCounter(*db, id, ArticleCounter::Likes, false).value_or(-1), 1);
  EXPECT_EQ(article(id).likeCount, 1);
  EXPECT_EQ(article(id).updatedAt, kNow) << "counters leave the change time alone";
  // An id that no article has changes 0 rows and is not an error.
  EXPECT_EQ(adjustArticleCounter(*db, id + 99, ArticleCounter::Likes, true).value_or(-1), 0);
}

TEST_F(ArticleStoreTest, TheAuthorDeletesOnlyADraftOrPendingArticleOfTheirOwn) {
  for (ArticleStatus status : kEveryStatus) {
    // Each status gets an article of its own, because a successful delete changes the status the
    // next check would rely on.
    const int64_t id = addArticle(status);
    const bool deletable = status == ArticleStatus::Draft || status == ArticleStatus::Pending;
    // The stranger tries first, while the article is still in its starting status, so a refusal
    // can only come from the ownership.
    EXPECT_EQ(deleteAuthorArticle(*db, id, kOther, kNow + 5).value_or(-1), 0) << static_cast<int>(status);
    EXPECT_EQ(article(id).status, status);
    EXPECT_EQ(deleteAuthorArticle(*db, id, kAuthor, kNow + 5).value_or(-1), deletable ? 1 : 0)
        << static_cast<int>(status);
    // Deleting keeps the row and sets its status. A draft answers 1 and ends as Deleted; a
    // published article answers 0 and stays Published.
    EXPECT_EQ(article(id).status, deletable ? ArticleStatus::Deleted : status) << static_cast<int>(status);
  }
}

TEST_F(ArticleStoreTest, OnlyTheAuthorReadsAndUpdatesTheirArticle) {
  const int64_t id = addArticle(ArticleStatus::Rejected);
  EXPECT_EQ(readAuthorArticleStatus(*db, id, kAuthor).value_or(std::nullopt), ArticleStatus::Rejected);
  // Asking for someone else's article is a successful read with no value in it, so the result and
  // its content are checked one after the other.
  auto theirs = readAuthorArticleStatus(*db, id, kOther);
  ASSERT_TRUE(theirs);
  EXPECT_FALSE(*theirs);
  auto foreign = findAuthorArticle(*db, id, kOther);
  ASSERT_TRUE(foreign);
  EXPECT_FALSE(*foreign);

  ArticleRecord change = article(id);
  change.title = "Rewritten";
  change.status = ArticleStatus::Pending;
  // The user id in the record serves as a condition and not as a new owner: with the stranger's id
  // no row matches and the title stays as it was.
  change.userID = kOther;
  EXPECT_EQ(updateAuthorArticle(*db, change, kNow + 9).value_or(-1), 0);
  EXPECT_EQ(article(id).title, "Notes");

  change.userID = kAuthor;
  EXPECT_EQ(updateAuthorArticle(*db, change, kNow + 9).value_or(-1), 1);
  const ArticleRecord saved = article(id);
  EXPECT_EQ(saved.title, "Rewritten");
  EXPECT_EQ(saved.status, ArticleStatus::Pending);
  EXPECT_EQ(saved.rejectReason, "") << "a new version drops the old verdict";
  EXPECT_EQ(saved.updatedAt, kNow + 9);
  EXPECT_EQ(saved.createdAt, kNow);
}

TEST_F(ArticleStoreTest, ReviewAndManagementMoveOnlyTheStatusTheyNameInTheirCondition) {
  struct Move {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing. They bring calls
    // with different arguments to one shape, so a single loop can run them all.
    Result<int64_t> (*apply)(SqlRunner&, int64_t);
    ArticleStatus from;
    ArticleStatus to;
  };
  const Move moves[] = {
      {"approve", [](SqlRunner& db, int64_t id) { return approvePendingArticle(db, id, "<p>x</p>", 1, kNow); },
       ArticleStatus::Pending, ArticleStatus::Published},
      {"reject", [](SqlRunner& db, int64_t id) { return rejectPendingArticle(db, id, "no", 1, kNow); },
       ArticleStatus::Pending, ArticleStatus::Rejected},
      {"offline", [](SqlRunner& db, int64_t id) { return takeArticleOffline(db, id, kNow); }, ArticleStatus::Published,
       ArticleStatus::Offline},
  };
  for (const Move& move : moves) {
    // Three moves over six statuses make 18 fresh articles. Approving a pending one changes 1 row
    // and publishes it; approving a rejected one changes 0 and leaves it rejected.
    for (ArticleStatus status : kEveryStatus) {
      const int64_t id = addArticle(status);
      const bool moves = status == move.from;
      EXPECT_EQ(move.apply(*db, id).value_or(-1), moves ? 1 : 0) << move.name << " " << static_cast<int>(status);
      EXPECT_EQ(article(id).status, moves ? move.to : status) << move.name << " " << static_cast<int>(status);
    }
  }
}

TEST_F(ArticleStoreTest, ThePublicListShowsPublishedArticlesUnderItsFilters) {
  // The times are chosen to tell orders apart. Picked is the oldest but comes first once it is
  // recommended, then Tagged and Old follow by newest publication. Sorting by id in either
  // direction would give a different list.
  addArticle(ArticleStatus::Published, kAuthor, "Old", kNow - 100);
  const int64_t picked = addArticle(ArticleStatus::Published, kOther, "Picked", kNow - 200);
  const int64_t tagged = addArticle(ArticleStatus::Published, kAuthor, "Tagged", kNow);
  for (ArticleStatus hidden : {ArticleStatus::Draft, ArticleStatus::Pending, ArticleStatus::Rejected,
                               ArticleStatus::Offline, ArticleStatus::Deleted}) {
    addArticle(hidden, kAuthor, "Hidden");
  }
  exec("UPDATE vt_articles SET is_recommend = 1 WHERE id = ?", {picked});
  exec("INSERT INTO vt_tags (id, name, tag_key, status) VALUES (1, 'C++', 'cpp', 1), (2, 'Go', 'go', 2)");
  // Picked really is linked to the second tag, so the empty answer for "go" comes from the tag's
  // own status and not from a missing link.
  exec("INSERT INTO vt_article_tag_rel (article_id, tag_id) VALUES (?, 1), (?, 2)", {tagged, picked});

  // The pattern "%About Ol%" matches no title. It finds Old through the summary "About Old", which
  // shows that the text filter reads summaries.
  struct Case {
    PublicArticleFilter filter;
    std::vector<std::string> titles;
  };
  const Case cases[] = {
      {{}, {"Picked", "Tagged", "Old"}},
      {{.recommendedOnly = true}, {"Picked"}},
      {{.tagKey = "cpp"}, {"Tagged"}},
      {{.tagKey = "go"}, {}},  // a tag waiting for approval filters nothing in
      {{.textPattern = "%About Ol%"}, {"Old"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(titles(listPublicArticles(*db, c.filter, 10, 0)), c.titles) << c.filter.tagKey << c.filter.textPattern;
    // The count has to apply the same filter as the list; pages would be numbered wrongly if the
    // two drifted apart.
    EXPECT_EQ(countPublicArticles(*db, c.filter).value_or(-1), static_cast<int64_t>(c.titles.size()));
  }
  // One entry after skipping one: the second title of the unfiltered order.
  EXPECT_EQ(titles(listPublicArticles(*db, {}, 1, 1)), std::vector<std::string>{"Tagged"});

  auto entries = listPublicArticles(*db, {.recommendedOnly = true}, 10, 0);
  ASSERT_TRUE(entries && entries->size() == 1);
  EXPECT_EQ((*entries)[0].author, "other");
  EXPECT_EQ((*entries)[0].article.contentRaw, "") << "lists leave the bodies out";
}

TEST_F(ArticleStoreTest, AnEntryCarriesTheCoverOnlyWhileItsFileIsReady) {
  const int64_t id = addArticle(ArticleStatus::Published);
  // The status is stored with outer spaces and a capital on purpose: the cover has to be found all
  // the same.
  exec(
      "INSERT INTO vt_item_files (id, user_id, kind, storage, object_key, status) "
      "VALUES (7, ?, 'article_cover', 'r2', 'covers/a.png', ' Ready ')",
      {kAuthor});
  exec("UPDATE vt_articles SET cover_file_id = 7 WHERE id = ?", {id});
  auto entry = findArticleEntry(*db, id);
  ASSERT_TRUE(entry && *entry);
  EXPECT_EQ((*entry)->coverKey, "covers/a.png");
  EXPECT_EQ((*entry)->author, "author");
  // A single entry carries the body, unlike the entries of a list.
  EXPECT_EQ((*entry)->article.contentRaw, "body");

  // The article still points at file 7, so the cover key can only vanish because of the file's
  // status.
  exec("UPDATE vt_item_files SET status = 'uploading' WHERE id = 7");
  entry = findArticleEntry(*db, id);
  ASSERT_TRUE(entry && *entry);
  EXPECT_EQ((*entry)->coverKey, "");
}

TEST_F(ArticleStoreTest, TheAuthorsListLeavesOutDeletedAndOthersArticles) {
  addArticle(ArticleStatus::Draft, kAuthor, "Mine");
  addArticle(ArticleStatus::Rejected, kAuthor, "Refused");
  addArticle(ArticleStatus::Deleted, kAuthor, "Gone");
  addArticle(ArticleStatus::Draft, kOther, "Theirs");
  // Mine and Refused make 2; the deleted article and the other user's draft are left out.
  EXPECT_EQ(countAuthorArticles(*db, {.userID = kAuthor}).value_or(-1), 2);
  // A status that matches none of the listed articles gives a count of 0, not an error.
  EXPECT_EQ(countAuthorArticles(*db, {.userID = kAuthor, .status = 9}).value_or(-1), 0);
  EXPECT_EQ(titles(listAuthorArticles(*db, {.userID = kAuthor, .status = 3}, 10, 0)),
            std::vector<std::string>{"Refused"});
  EXPECT_EQ(titles(listAuthorArticles(*db, {.userID = kAuthor, .titlePattern = "%ine%"}, 10, 0)),
            std::vector<std::string>{"Mine"});
}

TEST_F(ArticleStoreTest, AnArticleTakesOnlyItsAuthorsReadyFreeOrOwnHostFiles) {
  struct Case {
    const char* name;
    int64_t userID;
    const char* kind;
    const char* storage;
    const char* status;
    std::optional<int64_t> articleID;
    // usable is expected when any kind of article file is asked for, and also for binding;
    // asAttachment is expected when only attachments are. The free image is the case where they
    // differ.
    bool usable, asAttachment;
  };
  const Case cases[] = {
      {"free attachment", kAuthor, "article_attachment", "drelmo", "ready", std::nullopt, true, true},
      {"free image", kAuthor, "article_image", "drelmo", " READY ", std::nullopt, true, false},
      {"already this article's", kAuthor, "article_attachment", "drelmo", "ready", 50, true, true},
      {"another article's", kAuthor, "article_attachment", "drelmo", "ready", 51, false, false},
      {"another user's", kOther, "article_attachment", "drelmo", "ready", std::nullopt, false, false},
      {"not ready", kAuthor, "article_attachment", "drelmo", "pending", std::nullopt, false, false},
      {"stored here", kAuthor, "article_attachment", "r2", "ready", std::nullopt, false, false},
      {"an item's archive", kAuthor, "archive", "drelmo", "ready", std::nullopt, false, false},
  };
  for (const Case& c : cases) {
    // Every case uses file id 9, so the row of the case before has to go first.
    exec("DELETE FROM vt_item_files");
    // A case without an article id stores NULL, which is what makes the file free.
    exec("INSERT INTO vt_item_files (id, user_id, kind, storage, status, article_id) VALUES (9, ?, ?, ?, ?, ?)",
         {c.userID, c.kind, c.storage, c.status, c.articleID ? Value(*c.articleID) : Value()});
    const std::vector<int64_t> none;
    const std::vector<int64_t> nine{9};
    EXPECT_EQ(usableArticleHostFiles(*db, {9}, kAuthor, 50, false).value_or(none), c.usable ? nine : none) << c.name;
    EXPECT_EQ(usableArticleHostFiles(*db, {9}, kAuthor, 50, true).value_or(none), c.asAttachment ? nine : none)
        << c.name;
    // Binding comes last because it writes to the row the two reads above look at. A file already
    // bound to article 50 still answers 1.
    EXPECT_EQ(bindArticleHostFile(*db, 9, 50, kAuthor, true).value_or(-1), c.usable ? 1 : 0) << c.name;
  }
  // One statement answers for a whole list, in the order it was given.
  exec("DELETE FROM vt_item_files");
  for (int64_t id : {3, 5, 7}) {
    exec(
        "INSERT INTO vt_item_files (id, user_id, kind, storage, status) VALUES (?, ?, 'article_image', 'drelmo', "
        "'ready')",
        {id, id == 5 ? kOther : kAuthor});
  }
  // File 5 belongs to the other user and 404 does not exist, so both drop out. The rest keep the
  // order asked for, 7 before 3, and not the order of their ids.
  EXPECT_EQ(usableArticleHostFiles(*db, {7, 5, 404, 3}, kAuthor, 50, false).value_or(std::vector<int64_t>{}),
            (std::vector<int64_t>{7, 3}));
  // The fallback holds a 1, so an error would not pass for the empty list expected here.
  EXPECT_EQ(usableArticleHostFiles(*db, {}, kAuthor, 50, false).value_or(std::vector<int64_t>{1}),
            std::vector<int64_t>{});
}

TEST_F(ArticleStoreTest, AFailedStatementIsAnErrorNeverAMissingArticleOrAnEmptyList) {
  const int64_t id = addArticle(ArticleStatus::Published);
  // The checks test the result itself and not its content: an empty list or a count of 0 would be
  // a success and fail here.
  exec("RENAME TABLE vt_articles TO vt_articles_away");
  EXPECT_FALSE(findArticleEntry(*db, id));
  EXPECT_FALSE(readArticleStatus(*db, id));
  EXPECT_FALSE(countPublicArticles(*db, {}));
  EXPECT_FALSE(listPublicArticles(*db, {}, 10, 0));
  EXPECT_FALSE(listAuthorArticles(*db, {.userID = kAuthor}, 10, 0));
  EXPECT_FALSE(deleteAuthorArticle(*db, id, kAuthor, kNow));
  // The articles table is put back before the files table is taken away, so the second group fails
  // for the files table alone.
  exec("RENAME TABLE vt_articles_away TO vt_articles");

  exec("RENAME TABLE vt_item_files TO vt_item_files_away");
  EXPECT_FALSE(listArticleDownloads(*db, id));
  EXPECT_FALSE(listArticleHostFiles(*db, {.userID = kAuthor}, 50));
  EXPECT_FALSE(usableArticleHostFiles(*db, {1}, kAuthor, id, false));
  exec("RENAME TABLE vt_item_files_away TO vt_item_files");
}

}  // namespace
}  // namespace vt::stores

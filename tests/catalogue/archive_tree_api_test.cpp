// The archive tree API of the item page: who may ask, the reply in each index state, the
// truncation flag and the re-queueing of archives that are not indexed.
#include "catalogue/archive_tree_api.h"

#include <gtest/gtest.h>

#include "item_test_support.h"
#include "services/archive_index/archive_index_state.h"

namespace vt::catalogue {

using namespace vt::db;
using namespace vt::services;

namespace {

// The visitors' retry clock is kept by the process: each test (and each repetition of one) takes
// archive ids the clock has never seen.
class ArchiveTreeAPI : public test::ItemDatabaseTest {
 protected:
  // A skip or fatal failure in the base SetUp only leaves that function, so it has to be looked
  // for here before the database is used. Leftover entries or a leftover preview_max_files would
  // change the totals and the truncated flag.
  void SetUp() override {
    ItemDatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(db->UpdatePrepared("DELETE FROM vt_item_archive_entries"));
    ASSERT_TRUE(db->UpdatePrepared("DELETE FROM vt_config WHERE config_key = 'preview_max_files'"));
  }

  // A ready upload of kind archive bound to the item, which names it as its archive.
  void archive(int64_t fileID, int64_t itemID, const char* indexStatus, const char* indexError = nullptr) {
    // The tests count on this object key leading nowhere: an indexing run on the row then ends in
    // an error. Without indexError the column is NULL.
    ASSERT_TRUE(db->InsertPrepared(
        "INSERT INTO vt_item_files (id, item_id, user_id, kind, object_key, status, index_status, index_error) "
        "VALUES (?, ?, 1, 'archive', 'missing/object.zip', 'ready', ?, ?)",
        {fileID, itemID, indexStatus, indexError ? Value(indexError) : Value()}));
    // The link is stored on both sides, item_id on the upload and archive_file_id on the item.
    ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_items SET archive_file_id = ? WHERE id = ?", {fileID, itemID}));
  }
  void entry(int64_t fileID, const char* path, bool dir, int64_t size, int sortOrder) {
    ASSERT_TRUE(
        db->InsertPrepared("INSERT INTO vt_item_archive_entries (file_id, rel_path, is_dir, size_bytes, sort_order) "
                           "VALUES (?, ?, ?, ?, ?)",
                           {fileID, path, dir ? 1 : 0, size, sortOrder}));
  }
  http::Response byID(const std::string& id, const test::Visitor& who = guest()) {
    return call(HandleAPIItemArchiveTree, request(who, "GET", "/api/item/" + id + "/archive/tree", {{"id", id}}));
  }
  http::Response byRef(const std::string& r, const test::Visitor& who = guest()) {
    return call(HandleAPISoftArchiveTree, request(who, "GET", "/api/soft/" + r + "/archive/tree", {{"ref", r}}));
  }
  // Gives "?" when the query returns no value, which keeps a failed read apart from an empty
  // error.
  std::string indexError(int64_t fileID) {
    auto v = db->GetOnePrepared("SELECT index_error FROM vt_item_files WHERE id = ?", {fileID});
    return v ? toString(*v) : "?";
  }
};

TEST_F(ArchiveTreeAPI, ReadyArchiveAnswersTheTree) {
  archive(70, 2, "ready");
  entry(70, "src", true, 0, 0);
  entry(70, "README", false, 5, 1);
  entry(70, "lib/x.h", false, 0, 2);  // its directory was never listed
  entry(70, "src/a.c", false, 10, 3);
  http::Response res = byRef(ref(2));
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(test::jsonMember(res.body, "data.status"), "ready");
  EXPECT_EQ(test::jsonMember(res.body, "data.file_id"), "70");
  EXPECT_EQ(test::jsonMember(res.body, "data.total"), "4");
  EXPECT_EQ(test::jsonMember(res.body, "data.truncated"), "false");
  EXPECT_EQ(test::jsonMember(res.body, "data.admin_preview"), "<none>");
  // Directories come before files and not in sort_order: README was stored second but ends up
  // last. The unlisted lib is built from the path lib/x.h, yet the total stays 4 because it counts
  // stored rows. A size of 0 is left out, as for x.h, and directories carry none.
  EXPECT_EQ(
      test::jsonMember(res.body, "data.tree"),
      R"([{"children":[{"name":"x.h","path":"lib/x.h","type":"file"}],"name":"lib","path":"lib","type":"dir"},)"
      R"({"children":[{"name":"a.c","path":"src/a.c","size":10,"type":"file"}],"name":"src","path":"src","type":"dir"},)"
      R"({"name":"README","path":"README","size":5,"type":"file"}])");
  EXPECT_EQ(byID("2").body, res.body) << "both addresses answer alike";

  // Truncated once the stored rows reach the current limit; the stored tree is never shortened.
  for (auto [limit, truncated] : {std::pair{"4", "true"}, std::pair{"5", "false"}, std::pair{"3", "true"}}) {
    // Reaching the limit is enough: 4 rows are truncated under 4 and 3, but not under 5.
    setting("preview_max_files", limit);
    http::Response r = byID("2");
    EXPECT_EQ(test::jsonMember(r.body, "data.truncated"), truncated) << limit;
    EXPECT_EQ(test::jsonMember(r.body, "data.total"), "4");
  }
}

TEST_F(ArchiveTreeAPI, ItemsWithoutAnArchiveAndBadAddresses) {
  // Having no archive is a normal answer, 200 with an empty status, and differs from "pending".
  // The whole body is compared, so key order and the final newline matter.
  http::Response none = byID("2");
  EXPECT_EQ(none.status, 200);
  EXPECT_EQ(none.body, "{\"data\":{\"entries\":[],\"status\":\"\",\"tree\":[]},\"success\":true}\n");

  // The id must be a positive number and nothing else; even a leading space is refused rather than
  // trimmed.
  for (const char* id : {"0", "-1", "abc", " 2"}) {
    SCOPED_TRACE(id);
    http::Response bad = byID(id);
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(test::jsonMember(bad.body, "message"), text("error_invalid_request"));
  }
  // Unlike a malformed id, which gives 400, a malformed reference gives the same 404 as one that
  // names no item.
  EXPECT_EQ(byRef("not-a-reference").status, 404);
  EXPECT_EQ(byRef(ref(99999)).status, 404) << "a well-formed reference of no item";
}

TEST_F(ArchiveTreeAPI, UnpublishedItemsOnlyForAdministrators) {
  test::Visitor owner = signIn("pending-owner");
  // Item 4 gets a real owner, so the 404 below shows that ownership is not enough, rather than
  // that nobody owned it.
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_items SET user_id = ? WHERE id = 4", {owner.id}));
  archive(71, 4, "ready");
  entry(71, "main.go", false, 3, 0);
  EXPECT_EQ(byID("4").status, 404);
  EXPECT_EQ(byID("4", owner).status, 404) << "owners of unpublished items get no access here";
  http::Response admin = byID("4", signIn("tree-admin", 1));
  EXPECT_EQ(admin.status, 200);
  // The flag is present only in such a preview; the reply for a published item omits it.
  EXPECT_EQ(test::jsonMember(admin.body, "data.admin_preview"), "true");
  EXPECT_EQ(test::jsonMember(admin.body, "data.total"), "1");
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_items SET user_id = 1 WHERE id = 4"));
}

TEST_F(ArchiveTreeAPI, ArchivesNotIndexedAreQueuedFailedOnesOnlyForTheOwnerAtOnce) {
  test::ScopedArchiveIndexQueue indexing(db);
  // The owner is made first, so that the visitor made later can never be the one who owns the item.
  test::Visitor owner = signIn("tree-owner");
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_items SET user_id = ? WHERE id = 2", {owner.id}));
  test::Visitor visitor = signIn("tree-visitor");
  ASSERT_NE(visitor.id, owner.id);
  const int64_t file = test::unseenFileID();
  archive(file, 2, "");
  // An empty index_status is reported as "pending", and the reply has no tree member at all, not
  // an empty one.
  http::Response pending = byID("2");
  EXPECT_EQ(test::jsonMember(pending.body, "data.status"), "pending");
  EXPECT_EQ(test::jsonMember(pending.body, "data.tree"), "<none>");
  // Indexing runs apart from the request, so the test lets it settle before reading the row or
  // overwriting it; a late run could replace the values set below.
  test::settleArchiveIndex(file);
  EXPECT_NE(indexError(file), "") << "the request queued the never-indexed archive, whose run failed";

  // The stored failure stays in the log; the reply only says the list could not be read.
  ASSERT_TRUE(db->UpdatePrepared(
      "UPDATE vt_item_files SET index_status = 'failed', index_error = 'object check failed: s3 request: Failed to "
      "connect to 127.0.0.1 port 9099' WHERE id = ?",
      {file}));
  // This is the first request to find the archive failed, so it starts the archive's retry clock
  // and queues nothing. The guest and the visitor below fall within the same waiting period.
  http::Response unreachable = byID("2");
  EXPECT_EQ(test::jsonMember(unreachable.body, "data.error"), core::T("item_archive_failed"));
  EXPECT_EQ(unreachable.body.find("127.0.0.1"), std::string::npos) << unreachable.body;
  test::settleArchiveIndex(file);

  // The text serves as a marker: a new run would fail on the missing object and store another
  // error, so an unchanged text means that no run took place.
  ASSERT_TRUE(db->UpdatePrepared(
      "UPDATE vt_item_files SET index_status = 'failed', index_error = 'zip reader: not a zip' WHERE id = ?", {file}));
  http::Response failed = byID("2");
  EXPECT_EQ(test::jsonMember(failed.body, "data.status"), "failed");
  EXPECT_EQ(test::jsonMember(failed.body, "data.error"), core::T("item_archive_failed"));
  // The clock is asked by file id and time, not by person, so a signed-in visitor gets no fresh
  // allowance after the guest.
  byID("2", visitor);
  test::settleArchiveIndex(file);
  EXPECT_EQ(indexError(file), "zip reader: not a zip") << "visitors do not re-queue a failed archive at once";

  // The owner is not held back by the clock: the same request that left the marker alone for the
  // visitor now replaces it.
  byID("2", owner);
  test::settleArchiveIndex(file);
  EXPECT_NE(indexError(file), "zip reader: not a zip") << "the owner's request re-queues it";
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_items SET user_id = 1 WHERE id = 2"));
}

// The time is passed in, so whole periods go by without sleeping. With a period P, the calls at t
// and t + P - 1 are refused, t + P is allowed, t + P + 1 is refused and t + 2P is allowed.
TEST(ArchiveRetryClock, VisitorsRetryAFailedArchiveOncePerPeriod) {
  const int64_t t = 1'000'000;
  const int64_t file = test::unseenFileID(), other = test::unseenFileID();
  EXPECT_FALSE(visitorMayRetryFailedArchive(file, t)) << "the first sighting waits";
  EXPECT_FALSE(visitorMayRetryFailedArchive(file, t + kFailedArchiveRetrySeconds - 1));
  // A refusal must not restart the wait: had the call one second earlier done so, this one would
  // be refused too. An allowed retry does restart it, as the next line shows.
  EXPECT_TRUE(visitorMayRetryFailedArchive(file, t + kFailedArchiveRetrySeconds));
  EXPECT_FALSE(visitorMayRetryFailedArchive(file, t + kFailedArchiveRetrySeconds + 1));
  EXPECT_TRUE(visitorMayRetryFailedArchive(file, t + 2 * kFailedArchiveRetrySeconds));
  // At this same moment the first archive was allowed; this one is refused because it is only now
  // seen for the first time.
  EXPECT_FALSE(visitorMayRetryFailedArchive(other, t + 2 * kFailedArchiveRetrySeconds)) << "each archive on its own";
}

}  // namespace
}  // namespace vt::catalogue

// Indexing of real zips held by the test store, read through ranged requests, with the stored
// index states, the start-up sweep and the installed queue.
#include "services/archive_index/archive_index_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "core/session_fixture.h"
#include "core/settings/site_settings_snapshot.h"
#include "db/convert.h"
#include "db/database.h"
#include "services/archive_index/archive_index_queue.h"
#include "services/archive_index/archive_index_state.h"
#include "services/storage/r2_settings.h"
#include "support/eventually.h"
#include "support/schema_loader.h"
#include "support/scoped_archive_index_queue.h"
#include "upload_store_support.h"

namespace vt::services {

using namespace db;
using namespace vt::core;

namespace {

using namespace std::chrono_literals;

// Takes the JSON array of members and wraps it in the object that makeZip expects. Empty bytes
// mean that the zip could not be built; the reason is then shown in the test output.
std::string zipOf(const std::string& entriesJSON) {
  std::string why;
  std::string bytes = test::makeZip(R"({"entries": )" + entriesJSON + "}", &why);
  EXPECT_FALSE(bytes.empty()) << why;
  return bytes;
}

// Each test gets emptied file tables, a store holding real objects, an installed queue and a site
// configuration that points at the store. Tests either call runArchiveIndex directly, on their own
// thread, or go through the queue and wait with settle.
class ArchiveIndexRun : public test::InstallSchemaTest {
 protected:
  void SetUp() override {
    InstallSchemaTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    store = test::UploadStore::open();
    // GoogleTest runs TearDown after a skip too, so the members below may still be empty there;
    // resetting an empty optional or pointer does nothing.
    if (!store) GTEST_SKIP() << "VANTREL_TEST_S3_* not set (scripts/services/s3.sh start DIR PORT BUCKET)";
    auto opened = InitDB(*suiteConfig_);
    ASSERT_TRUE(opened) << opened.error().message;
    db = *opened;
    indexing.emplace(db);
    // The database belongs to the whole suite, so rows and preview limits left by an earlier test
    // have to go.
    for (const char* sql : {"DELETE FROM vt_item_files", "DELETE FROM vt_item_archive_entries",
                            "DELETE FROM vt_config WHERE config_key LIKE 'preview_%'"}) {
      ASSERT_TRUE(db->UpdatePrepared(sql)) << sql;
    }
    Config config;
    config.r2 = store->settings();
    useConfig(config);
  }
  void TearDown() override {
    // The queue goes before the database handle, because its runs read and write through it.
    indexing.reset();
    config_.reset();
    db.reset();
    EXPECT_TRUE(CloseDB());
  }

  void useConfig(const Config& config) {
    config_.reset();
    config_.emplace(config);
    // Has to follow the swap above: the merge reads the site configuration through GetConfig(), so
    // done earlier it would cache the previous storage settings.
    SyncR2RuntimeCache(mergeR2FromDBAndConfig(*db, GetConfig().get()));
  }

  // A plain insert, not an update: a test that sets the same key twice has to delete the row in
  // between.
  void setSetting(const std::string& key, const std::string& value) {
    ASSERT_TRUE(db->UpdatePrepared("INSERT INTO vt_config (config_key, config_value) VALUES (?, ?)", {key, value}));
  }

  // A ready archive row over a stored object.
  int64_t addArchive(const std::string& bytes, const std::string& indexStatus = "", const Value& itemID = Value()) {
    std::string key = test::UploadStore::uniqueKey(".zip");
    // The row records the ETag that the store returns, so the object is uploaded first. It is
    // saved with quotes around it, a form that the indexing run has to cope with.
    std::string etag = store->put(key, bytes);
    auto id = db->InsertPrepared(
        "INSERT INTO vt_item_files (item_id, user_id, kind, storage, bucket, object_key, original_filename, etag, "
        "size_bytes, content_type, status, index_status) VALUES (?, 1, 'archive', 'r2', ?, ?, 'a.zip', ?, ?, "
        "'application/zip', 'ready', ?)",
        {itemID, store->bucket(), key, "\"" + etag + "\"", static_cast<int64_t>(bytes.size()), indexStatus});
    EXPECT_TRUE(id) << id.error().message;
    return id.value_or(0);
  }

  Row file(int64_t id) {
    auto row = db->GetRowPrepared("SELECT * FROM vt_item_files WHERE id = ?", {id});
    return row && *row ? **row : Row{};
  }
  std::string indexStatus(int64_t id) { return toString(file(id)["index_status"]); }
  std::string indexError(int64_t id) { return toString(file(id)["index_error"]); }

  std::vector<Row> entries(int64_t id) {
    auto rows = db->GetAllPrepared(
        "SELECT rel_path, is_dir, size_bytes, item_id, sort_order FROM vt_item_archive_entries WHERE file_id = ? "
        "ORDER BY sort_order",
        {id});
    return rows ? *rows : std::vector<Row>{};
  }

  // Waits until the test's queue has run the file to a final state.
  std::string settle(int64_t id) {
    // The state alone is not enough: the row may already say "ready" while the queue still holds
    // the id, and queueing the same file again would then be refused. Waiting for both lets
    // callers queue again at once.
    test::eventually([&] {
      const std::string state = indexStatus(id);
      return (state == "ready" || state == "failed") && !archiveIndexInFlight(id);
    });
    // Read again after the wait, so a run that never finished shows its actual state in the
    // caller's comparison.
    return indexStatus(id);
  }

  std::optional<test::UploadStore> store;
  std::shared_ptr<Database> db;
  std::shared_ptr<OutsideCallPlaces> places = OutsideCallPlaces::make();
  // Declared after db and so destroyed before it, the same order as in TearDown.
  std::optional<test::ScopedArchiveIndexQueue> indexing;
  std::optional<test::ScopedSiteConfig> config_;
};

TEST_F(ArchiveIndexRun, ListsAZipThroughRangedReads) {
  int64_t id =
      addArchive(zipOf(R"([{"name": "src/main.c", "data": "int main(){}"}, {"name": "README", "data": "hi"}])"));
  ASSERT_TRUE(runArchiveIndex(*db, *places, GetConfig().get(), id));
  Row f = file(id);
  EXPECT_EQ(toString(f["index_status"]), "ready");
  EXPECT_TRUE(f["index_error"].isNull());
  // Dropping the first and last character removes the quotes that addArchive put there: a stored
  // "abc" with quotes has five characters, and substr(1, 3) gives the bare abc.
  EXPECT_EQ(toString(f["index_source_etag"]), toString(f["etag"]).substr(1, toString(f["etag"]).size() - 2))
      << "the ETag is stored without quotes";
  EXPECT_GT(toInt64(f["indexed_at"]), 0);
  auto rows = entries(id);
  // Two members give three rows, because the folder src is derived from the path src/main.c. The
  // folder comes first, then README, then the file inside the folder.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(toString(rows[0]["rel_path"]), "src");
  EXPECT_EQ(toInt64(rows[0]["is_dir"]), 1);
  EXPECT_EQ(toString(rows[1]["rel_path"]), "README");
  EXPECT_EQ(toString(rows[2]["rel_path"]), "src/main.c");
  // The length of "int main(){}" in bytes.
  EXPECT_EQ(toInt64(rows[2]["size_bytes"]), 12);
  for (const Row& r : rows) EXPECT_TRUE(r.at("item_id").isNull()) << "the file had no item when indexed";

  // Rows indexed before the file had an item get its id afterwards, without another listing.
  SyncArchiveEntryItemID(*db, id, 42);
  for (const Row& r : entries(id)) EXPECT_EQ(toInt64(r.at("item_id")), 42);
}

TEST_F(ArchiveIndexRun, OutcomesOfOneRun) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string maxFiles, maxBytes;  // site settings, "" for none
    const char* status;
    const char* errorPrefix;
    std::size_t entries;
  };
  std::string many = "[";
  // Builds eight one-byte members, f0.txt to f7.txt, with a comma before each but the first.
  for (int i = 0; i < 8; ++i)
    many += std::string(i ? "," : "") + R"({"name": "f)" + std::to_string(i) + R"(.txt", "data": "x"})";
  many += "]";
  // The two limits act differently. Too many members still count as success, with the list cut to
  // 5 of 8; too many declared bytes, 300 against 100, fail the run and leave no entries.
  const Case cases[] = {
      {"empty zip", zipOf("[]"), "", "", "ready", "", 0},
      {"more members than the limit", zipOf(many), "5", "", "ready", "", 5},
      {"declared bytes over the limit", zipOf(R"([{"name": "big.txt", "data": "a", "repeat": 300}])"), "", "100",
       "failed", "uncompressed size exceeds limit", 0},
      {"not a zip", "this is plain text, not an archive", "", "", "failed", "zip reader: ", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Limits of the previous case would otherwise still apply, such as the 5 files set for the
    // second one.
    ASSERT_TRUE(db->UpdatePrepared("DELETE FROM vt_config WHERE config_key LIKE 'preview_%'"));
    if (!c.maxFiles.empty()) setSetting("preview_max_files", c.maxFiles);
    if (!c.maxBytes.empty()) setSetting("preview_max_unzip_bytes", c.maxBytes);
    int64_t id = addArchive(c.bytes);
    Status st = runArchiveIndex(*db, *places, GetConfig().get(), id);
    // The returned status and the stored state must tell the same story: a value exactly when the
    // row ends as "ready".
    EXPECT_EQ(st.has_value(), std::string(c.status) == "ready");
    EXPECT_EQ(indexStatus(id), c.status);
    EXPECT_TRUE(indexError(id).starts_with(c.errorPrefix)) << indexError(id);
    EXPECT_EQ(entries(id).size(), c.entries);
  }
}

TEST_F(ArchiveIndexRun, FilesThatAreNotReadyArchivesAreLeftUntouched) {
  int64_t notReady = addArchive(zipOf("[]"));
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_item_files SET status = 'pending' WHERE id = ?", {notReady}));
  int64_t screenshot = addArchive(zipOf("[]"));
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_item_files SET kind = 'screenshot' WHERE id = ?", {screenshot}));
  // These refusals come back as errors but are not written to the row. The index state stays
  // empty, unlike in the failures tested further down, which store "failed" and a reason.
  EXPECT_EQ(runArchiveIndex(*db, *places, GetConfig().get(), notReady).error().message, "file not ready");
  EXPECT_EQ(runArchiveIndex(*db, *places, GetConfig().get(), screenshot).error().message, "not archive");
  EXPECT_EQ(runArchiveIndex(*db, *places, GetConfig().get(), 987654).error().message, "file not found");
  EXPECT_EQ(indexStatus(notReady), "");
  EXPECT_EQ(indexStatus(screenshot), "");
}

TEST_F(ArchiveIndexRun, AnIndexedObjectIsNotListedAgain) {
  int64_t id = addArchive(zipOf(R"([{"name": "a.txt", "data": "a"}])"));
  ASSERT_TRUE(runArchiveIndex(*db, *places, GetConfig().get(), id));
  // Rows that a second listing would replace stay as they are.
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_item_archive_entries SET rel_path = 'kept' WHERE file_id = ?", {id}));
  // Kept for comparison, since a second run that listed the zip again would replace the altered
  // path; the first run's time must survive as well.
  int64_t indexedAt = toInt64(file(id)["indexed_at"]);
  ASSERT_TRUE(runArchiveIndex(*db, *places, GetConfig().get(), id));
  EXPECT_EQ(toString(entries(id).at(0)["rel_path"]), "kept");
  EXPECT_EQ(toInt64(file(id)["indexed_at"]), indexedAt);
}

TEST_F(ArchiveIndexRun, StorageRemovedAfterUploadFailsTheRun) {
  int64_t id = addArchive(zipOf("[]"));
  // The object was uploaded while storage was configured; from here on there is none, and the run
  // has to record that as its failure.
  useConfig(Config{});
  EXPECT_FALSE(runArchiveIndex(*db, *places, GetConfig().get(), id));
  EXPECT_EQ(indexStatus(id), "failed");
  EXPECT_EQ(indexError(id), "R2 not configured");
}

// Storage settings saved while the site runs reach the queued runs: each run reads the
// configuration its queue's source gives when it starts, not the one the queue was made with.
TEST_F(ArchiveIndexRun, EachQueuedRunReadsTheConfigurationWhenItStarts) {
  std::shared_ptr<const Config> current = std::make_shared<const Config>();
  // The source lambda holds current by reference, so the queue is declared after it and is gone
  // before it.
  test::ScopedArchiveIndexQueue queue(db, [&current] { return current; });
  // The site configuration stays without storage for the rest of the test, so the later success
  // can only come from what the queue's source returns.
  useConfig(Config{});
  int64_t id = addArchive(zipOf(R"([{"name": "a.txt", "data": "a"}])"));
  ASSERT_TRUE(EnqueueArchiveIndex(id));
  EXPECT_EQ(settle(id), "failed");
  EXPECT_EQ(indexError(id), "R2 not configured");

  Config saved;
  saved.r2 = store->settings();
  current = std::make_shared<const Config>(saved);  // no run is in flight: settle waited for it
  // A file whose last run failed may be queued again as soon as that run has left the queue.
  ASSERT_TRUE(EnqueueArchiveIndex(id));
  EXPECT_EQ(settle(id), "ready") << indexError(id);
  EXPECT_EQ(entries(id).size(), 1u);
}

// The upload URL could still replace the object after completion: a different object is not indexed.
TEST_F(ArchiveIndexRun, AnObjectReplacedAfterCompletionFailsTheRun) {
  const std::string original = zipOf(R"([{"name": "a.txt", "data": "a"}])");
  int64_t id = addArchive(original);
  const std::string key = toString(file(id)["object_key"]);
  // Same key, other bytes: the row still describes the first upload, so the run can tell that the
  // object is no longer the recorded one.
  store->put(key, zipOf(R"([{"name": "evil.txt", "data": "b"}])"));
  EXPECT_FALSE(runArchiveIndex(*db, *places, GetConfig().get(), id));
  EXPECT_EQ(indexStatus(id), "failed");
  EXPECT_EQ(indexError(id), "object changed after upload");
  EXPECT_TRUE(entries(id).empty());
  // The original bytes match the recorded object again, and the "failed" state left by the first
  // attempt does not prevent a new run.
  store->put(key, original);
  EXPECT_TRUE(runArchiveIndex(*db, *places, GetConfig().get(), id)) << "the recorded object back in place is indexed";
}

TEST_F(ArchiveIndexRun, BrokenRowsFailWithTheirReason) {
  int64_t blankKey = addArchive(zipOf("[]"));
  // A key of nothing but blanks and a slash names no object.
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_item_files SET object_key = ' / ' WHERE id = ?", {blankKey}));
  int64_t noSize = addArchive(zipOf("[]"));
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_item_files SET size_bytes = 0 WHERE id = ?", {noSize}));
  EXPECT_FALSE(runArchiveIndex(*db, *places, GetConfig().get(), blankKey));
  EXPECT_EQ(indexError(blankKey), "invalid object key");
  EXPECT_FALSE(runArchiveIndex(*db, *places, GetConfig().get(), noSize));
  EXPECT_EQ(indexError(noSize), "invalid file size");
}

TEST(ArchiveIndexErrorText, CutAt480BytesOnACharacterBoundary) {
  EXPECT_EQ(indexErrorText("  short  "), "short");
  std::string ascii(600, 'e');
  // The limit covers the text alone; the ellipsis comes on top of the 480 bytes.
  EXPECT_EQ(indexErrorText(ascii), std::string(480, 'e') + "…");
  // 479 ASCII bytes, then a three-byte character across the limit: it is left out.
  std::string straddling = std::string(479, 'a') + "€" + std::string(100, 'b');
  // The euro sign would fill bytes 480 to 482. Keeping only its first byte would leave broken
  // UTF-8, so the cut moves back to 479.
  EXPECT_EQ(indexErrorText(straddling), std::string(479, 'a') + "…");
  std::string exact(480, 'c');
  // Exactly at the limit nothing is cut and no ellipsis is added.
  EXPECT_EQ(indexErrorText(exact), exact);
}

TEST_F(ArchiveIndexRun, AFailureTextIsStoredCut) {
  int64_t id = addArchive(zipOf("[]"));
  Error e = markArchiveIndexFailed(*db, id, std::string(600, 'x'));
  // The returned error carries the cut text, not the full one, so what a caller reports matches
  // what the row stores.
  EXPECT_EQ(e.message, std::string(480, 'x') + "…");
  EXPECT_EQ(indexError(id), e.message);
  EXPECT_EQ(indexStatus(id), "failed");
}

TEST_F(ArchiveIndexRun, TheSweepQueuesUnindexedArchivesIncludingOnesCutShortByARestart) {
  std::string zip = zipOf(R"([{"name": "a.txt", "data": "a"}])");
  int64_t fresh = addArchive(zip, "");
  int64_t pending = addArchive(zip, "pending");
  int64_t failed = addArchive(zip, "failed");
  int64_t interrupted = addArchive(zip, "indexing");
  // Marked ready without ever having been listed, so it has no entries; any found after the sweep
  // would mean that it was indexed again.
  int64_t done = addArchive(zip, "ready");
  int64_t unfinishedUpload = addArchive(zip, "");
  // This is the upload's own status column, not index_status: the file itself is incomplete, so
  // there is nothing to index yet.
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_item_files SET status = 'pending' WHERE id = ?", {unfinishedUpload}));

  FailedArchiveCursor cursor;
  // Four of the six: the new, the pending, the failed and the interrupted archive. The last
  // argument marks a sweep at start-up, when an "indexing" row can only be left from an earlier
  // process.
  EXPECT_EQ(SweepArchiveIndexes(*db, **indexing, cursor, kFailedArchivesPerSweep, true), 4u);
  for (int64_t id : {fresh, pending, failed, interrupted}) {
    EXPECT_EQ(settle(id), "ready") << id << " " << indexError(id);
    EXPECT_EQ(entries(id).size(), 1u) << id;
  }
  EXPECT_TRUE(entries(done).empty()) << "a ready archive is not indexed again";
  EXPECT_EQ(indexStatus(unfinishedUpload), "");
}

// A start-up while the store cannot be reached once wrote one log line per archive; alike lines
// are now written a few times and then summed up.
TEST_F(ArchiveIndexRun, AStoreThatCannotBeReachedCostsTheLogAFewLines) {
  constexpr int kArchives = 40;
  std::vector<int64_t> ids;
  // Added with an empty index state, so the batch limit for failed archives does not hold any of
  // the 40 back.
  for (int i = 0; i < kArchives; ++i) ids.push_back(addArchive(zipOf("[]")));
  Config unreachable;
  unreachable.r2 = store->settings();
  // Changed only after the uploads, which needed the working endpoint; connections made by the
  // runs now fail.
  unreachable.r2->endpoint = "http://127.0.0.1:1";
  useConfig(unreachable);

  testing::internal::CaptureStderr();
  FailedArchiveCursor cursor;
  const std::size_t queued = SweepArchiveIndexes(*db, **indexing, cursor, kFailedArchivesPerSweep, true);
  std::vector<std::string> states;
  // Each run has to end while stderr is still captured, or its log lines would be missing from the
  // count.
  for (int64_t id : ids) states.push_back(settle(id));
  const std::string processLog = testing::internal::GetCapturedStderr();

  EXPECT_EQ(queued, static_cast<std::size_t>(kArchives));
  EXPECT_EQ(states, std::vector<std::string>(kArchives, "failed"));
  std::size_t lines = 0;  // written in full (a summary of held-back lines may follow)
  std::istringstream in(processLog);
  for (std::string line; std::getline(in, line);) {
    // Keeps the lines tagged by indexing and leaves out the summaries, which carry the "[log] "
    // mark.
    if (line.find("[archive_index]") != std::string::npos && line.find("[log] ") == std::string::npos) ++lines;
  }
  EXPECT_GE(lines, 1u) << "the failure is logged";
  EXPECT_LE(lines, 5u) << processLog;
}

TEST_F(ArchiveIndexRun, EachSweepRetriesABoundedBatchOfFailedArchivesInTurn) {
  std::string zip = zipOf(R"([{"name": "a.txt", "data": "a"}])");
  std::vector<int64_t> failed;
  for (int i = 0; i < 5; ++i) failed.push_back(addArchive(zip, "failed"));
  int64_t interrupted = addArchive(zip, "indexing");
  int64_t fresh = addArchive(zip, "");
  auto states = [&] {
    std::vector<std::string> out;
    // Settling an archive that the sweep did not queue returns at once, since it is already
    // "failed" and not in flight. The wait therefore costs time only for queued ones.
    for (int64_t id : failed) out.push_back(settle(id));
    return out;
  };
  using States = std::vector<std::string>;

  // Unfinished archives are all queued; of the failed ones only the batch. Later sweeps leave a
  // run marked "indexing" alone: only at start can it not be one of this process.
  FailedArchiveCursor cursor;
  // Three are queued: the fresh archive and the first two failed ones. The cursor remembers where
  // the batch ended.
  EXPECT_EQ(SweepArchiveIndexes(*db, **indexing, cursor, 2, false), 3u);
  EXPECT_EQ(settle(fresh), "ready");
  EXPECT_EQ(indexStatus(interrupted), "indexing");
  EXPECT_EQ(states(), (States{"ready", "ready", "failed", "failed", "failed"}));
  // The cursor goes on behind the second failed archive, so the third and fourth have their turn
  // now.
  EXPECT_EQ(SweepArchiveIndexes(*db, **indexing, cursor, 2, false), 2u);
  EXPECT_EQ(states(), (States{"ready", "ready", "ready", "ready", "failed"}));

  // Past the last failed archive the turn starts again from the first.
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_item_files SET index_status = 'failed' WHERE id IN (?, ?)",
                                 {failed[0], failed[1]}));
  // Failed again are the first two, next to the fifth, which has not had its turn. The batch takes
  // the fifth, then wraps round to the first; with the interrupted archive, queued because of the
  // last argument, that makes three. The second has to wait.
  EXPECT_EQ(SweepArchiveIndexes(*db, **indexing, cursor, 2, true), 3u);
  EXPECT_EQ(states(), (States{"ready", "failed", "ready", "ready", "ready"}));
  EXPECT_EQ(settle(interrupted), "ready");
  // Only the second failed archive is left, and after it a sweep finds nothing to queue.
  EXPECT_EQ(SweepArchiveIndexes(*db, **indexing, cursor, 2, false), 1u);
  EXPECT_EQ(states(), (States{"ready", "ready", "ready", "ready", "ready"}));
  EXPECT_EQ(SweepArchiveIndexes(*db, **indexing, cursor, 2, false), 0u);
}

TEST_F(ArchiveIndexRun, KickQueuesOnlyWhatNeedsIt) {
  std::string zip = zipOf(R"([{"name": "a.txt", "data": "a"}])");
  int64_t fresh = addArchive(zip, "");
  int64_t running = addArchive(zip, "indexing");
  kickArchiveIndexIfNeeded(*db, fresh, false);
  // Permission to retry covers failed archives only; it does not restart one marked "indexing".
  kickArchiveIndexIfNeeded(*db, running, true);
  EXPECT_EQ(settle(fresh), "ready");
  EXPECT_EQ(indexStatus(running), "indexing") << "a run in progress is left alone outside the start-up sweep";
  // The reset names the state it expects to find. The row says "indexing", not the empty state, so
  // nothing is written and the call reports false.
  EXPECT_FALSE(resetArchiveIndexPendingFrom(*db, running, "")) << "a state that changed is not reset";
  EXPECT_EQ(indexStatus(running), "indexing");

  int64_t failed = addArchive(zip, "failed");
  kickArchiveIndexIfNeeded(*db, failed, false);
  EXPECT_FALSE(archiveIndexInFlight(failed));
  EXPECT_EQ(indexStatus(failed), "failed") << "only a view that may retry queues a failed archive";
  kickArchiveIndexIfNeeded(*db, failed, true);
  EXPECT_EQ(settle(failed), "ready");
  EXPECT_EQ(archiveIndexMeta(*db, fresh).value().status, "ready");
  // An id of 0 gives an empty status, not an error.
  EXPECT_EQ(archiveIndexMeta(*db, 0).value().status, "");
}

TEST_F(ArchiveIndexRun, PrimaryArchiveOfAnItem) {
  std::string zip = zipOf("[]");
  int64_t first = addArchive(zip, "", 5);
  int64_t second = addArchive(zip, "", 5);
  int64_t unbound = addArchive(zip);
  int64_t ofItem6 = addArchive(zip, "", 6);
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_item_files SET status = 'pending' WHERE id = ?", {first}));
  // SetUp does not empty this table, so rows left for item 5 would disturb the order built here.
  ASSERT_TRUE(db->UpdatePrepared("DELETE FROM vt_item_download_rows WHERE item_id = 5"));
  // The first three rows each break a different condition: a file bound to no item, one that is
  // not ready and one of another item. The fourth is the first that fits.
  for (auto [order, fileID] :
       {std::pair{0, unbound}, std::pair{1, first}, std::pair{2, ofItem6}, std::pair{3, second}}) {
    ASSERT_TRUE(db->InsertPrepared("INSERT INTO vt_item_download_rows (item_id, sort_order, file_id) VALUES (5, ?, ?)",
                                   {order, fileID}));
  }
  EXPECT_EQ(resolvePrimaryArchiveFileID(*db, 5, stores::ItemRecord{}).value(), second)
      << "the first ready archive of the rows that the item holds";
  EXPECT_EQ(resolvePrimaryArchiveFileID(*db, 6, stores::ItemRecord{.archiveFileID = ofItem6}).value(), ofItem6)
      << "legacy column when the item has no rows";
  // The file is ready but belongs to item 5, so item 6 gets 0, meaning no archive.
  EXPECT_EQ(resolvePrimaryArchiveFileID(*db, 6, stores::ItemRecord{.archiveFileID = second}).value(), 0)
      << "another item's archive";
  EXPECT_EQ(resolvePrimaryArchiveFileID(*db, 6, stores::ItemRecord{.archiveFileID = first}).value(), 0);
  EXPECT_EQ(resolvePrimaryArchiveFileID(*db, 0, stores::ItemRecord{}).value(), 0);
}

}  // namespace
}  // namespace vt::services

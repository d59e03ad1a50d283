#include "db/changes/change_feed.h"

#include <condition_variable>
#include <ctime>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "db/convert.h"
#include "db/schema_sql.h"
#include "db/transaction.h"
#include "platform/base/log.h"

namespace vt::db {

namespace {

constexpr int kReadBatch = 500;
// Commits of the next moments go into the same row; those made while a publication is on its way
// go into the next one anyway.
constexpr std::chrono::milliseconds kGatherCommits{5};
constexpr std::chrono::seconds kPruneEvery{60};
constexpr std::chrono::seconds kLagReportEvery{60};

constexpr const char* kCreateFeed =
    "CREATE TABLE IF NOT EXISTS vt_change_feed ("
    "seq BIGINT NOT NULL, "
    "origin VARCHAR(32) NOT NULL DEFAULT '', "
    "origin_seq BIGINT NOT NULL DEFAULT 0, "
    "changes TEXT NULL, "
    "committed_ms BIGINT NOT NULL DEFAULT 0, "
    "created_at BIGINT NOT NULL DEFAULT 0, "
    "PRIMARY KEY (seq), "
    "KEY idx_created (created_at)"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci";
// Columns added after the table first shipped, for sites whose table predates them.
constexpr std::pair<const char*, const char*> kAddedColumns[] = {
    {"origin_seq", "BIGINT NOT NULL DEFAULT 0 AFTER origin"},
    {"committed_ms", "BIGINT NOT NULL DEFAULT 0 AFTER changes"},
};
constexpr const char* kCreateHead =
    "CREATE TABLE IF NOT EXISTS vt_change_feed_head ("
    "id TINYINT NOT NULL, "
    "seq BIGINT NOT NULL DEFAULT 0, "
    "PRIMARY KEY (id)"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci";

int64_t unixNow() { return static_cast<int64_t>(std::time(nullptr)); }
int64_t millisOf(std::chrono::system_clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

Result<uint64_t> headSeq(SqlRunner& db) {
  auto seq = db.GetOnePrepared("SELECT seq FROM vt_change_feed_head WHERE id = 1");
  if (!seq) return std::unexpected(seq.error());
  return static_cast<uint64_t>(toInt64(*seq));
}

// A one-connection pool alike db's, so that requests holding every connection of db's pool (each
// waiting on a row another client locked) do not stop the feed.
std::shared_ptr<Database> connectionOfItsOwn(Database& db) {
  std::shared_ptr<mysql::Pool> pool = db.pool();
  if (!pool) return nullptr;
  return std::make_shared<MySQLDatabase>(
      pool->alike({.maxOpen = 1, .maxIdle = 1, .maxLifetime = std::chrono::seconds(300)}));
}

}  // namespace

ChangeFeed::ChangeFeed(Database& db) : db_(db), own_(connectionOfItsOwn(db)), statements_(own_ ? *own_ : db) {}

Status ensureChangeFeedTables(Database& db) {
  auto existing = countTablesNamed(db, "vt_change_feed_head");
  if (!existing) return std::unexpected(existing.error());
  if (*existing == 0) {
    for (const char* create : {kCreateFeed, kCreateHead}) {
      if (auto r = db.UpdatePrepared(create); !r) return std::unexpected(r.error());
    }
    logLine("[db] schema patch: created vt_change_feed");
  }
  auto head = db.InsertPrepared("INSERT IGNORE INTO vt_change_feed_head (id, seq) VALUES (1, 0)");
  if (!head) return std::unexpected(head.error());
  // Each row names the last change of its process it holds, which writers' marks name, and when
  // the first of its changes was committed, which the readers' lag is measured from.
  for (const auto& [column, definition] : kAddedColumns) {
    auto columns = countColumnsNamed(db, "vt_change_feed", column);
    if (!columns) return std::unexpected(columns.error());
    if (*columns > 0) continue;
    auto added = db.UpdatePrepared(std::string("ALTER TABLE vt_change_feed ADD COLUMN ") + column + " " + definition);
    // Another process starting at the same moment may have added it.
    if (!added && added.error().condition != DbCondition::AlreadyExists) return std::unexpected(added.error());
    if (added) logf("[db] schema patch: added vt_change_feed.%s", column);
  }
  return {};
}

Status ChangeFeed::takePosition() {
  auto head = headSeq(statements_);
  if (!head) return std::unexpected(head.error());
  // What was published before this process started is in what it reads from now on: writers'
  // marks of those rows count as passed.
  lastSeen_ = *head;
  auto published = statements_.GetAllPrepared(
      "SELECT origin, MAX(origin_seq) AS up_to FROM vt_change_feed WHERE seq <= ? GROUP BY origin",
      {static_cast<int64_t>(*head)});
  if (!published) return std::unexpected(published.error());
  for (const Row& row : *published) {
    db_.changes().notePassed(toString(row.at("origin")), static_cast<uint64_t>(toInt64(row.at("up_to"))));
  }
  // A row that names no change: the other processes list this one before its first commit, as
  // they must to wait for its writers' marks (ChangeLog::passedMark).
  if (auto st = publish(ChangeLog::Unpublished{}); !st) return st;
  lastRead_ = lastPrune_ = std::chrono::steady_clock::now();
  started_ = true;
  return {};
}

Status ChangeFeed::exchange() {
  if (!started_) {
    if (auto st = takePosition(); !st) return st;
  }
  Status published;
  ChangeLog::Unpublished mine = db_.changes().takeUnpublished();
  if (!mine.changes.empty()) {
    published = publish(mine);
    if (!published) db_.changes().giveBackUnpublished(mine);
  }
  // A publication that cannot be made (the head row held by a client, as by a process stopped
  // in the middle of one) must not keep this process from learning of the others' writes.
  if (auto st = readOthers(); !st) return st;
  db_.changes().noteFeedRound();
  prune();
  if (std::chrono::steady_clock::now() - lagSince_ >= kLagReportEvery) reportLag();
  return published;
}

void ChangeFeed::reportLag() {
  const auto now = std::chrono::steady_clock::now();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - lagSince_).count();
  lagSince_ = now;
  if (!lag_.empty()) logLine("[change feed] " + lag_.takeSummary(seconds));
}

Status ChangeFeed::publish(const ChangeLog::Unpublished& changes) {
  const std::string text = changes.changes.encode();
  return withTransaction(statements_, [&](Transaction& tx) -> Status {
    // The head's row lock orders the publications: rows become visible in number order. The new
    // number goes from the bump to the row through the connection's LAST_INSERT_ID, not a read:
    // each round trip with the lock held is a wait for this thread's turn on a busy machine, and
    // every other process's publication waits behind it.
    if (auto bumped = tx.UpdatePrepared("UPDATE vt_change_feed_head SET seq = LAST_INSERT_ID(seq + 1) WHERE id = 1");
        !bumped) {
      return std::unexpected(bumped.error());
    }
    auto inserted = tx.InsertPrepared(
        "INSERT INTO vt_change_feed (seq, origin, origin_seq, changes, committed_ms, created_at) "
        "VALUES (LAST_INSERT_ID(), ?, ?, ?, ?, ?)",
        {db_.changes().origin(), static_cast<int64_t>(changes.upTo), text, millisOf(changes.firstCommitted),
         unixNow()});
    if (!inserted) return std::unexpected(inserted.error());
    return {};
  });
}

Status ChangeFeed::readOthers() {
  const auto now = std::chrono::steady_clock::now();
  // Rows this process could not read in time may be gone: everything counts as changed.
  bool missed = now - lastRead_ > kChangeFeedKeep / 2;
  // The last change of each other process read, noted once every row read is recorded.
  std::unordered_map<std::string, uint64_t> passed;
  for (;;) {
    auto rows = statements_.GetAllPrepared(
        "SELECT seq, origin, origin_seq, changes, committed_ms FROM vt_change_feed WHERE seq > ? ORDER BY seq "
        "LIMIT " +
            std::to_string(kReadBatch),
        {static_cast<int64_t>(lastSeen_)});
    if (!rows) return std::unexpected(rows.error());
    for (const Row& row : *rows) {
      const uint64_t seq = static_cast<uint64_t>(toInt64(row.at("seq")));
      if (seq != lastSeen_ + 1) missed = true;  // pruned before this process read it
      lastSeen_ = seq;
      std::string origin = toString(row.at("origin"));
      if (origin == db_.changes().origin()) continue;  // recorded at its commit
      uint64_t& upTo = passed[std::move(origin)];
      upTo = std::max(upTo, static_cast<uint64_t>(toInt64(row.at("origin_seq"))));
      if (missed) continue;
      db_.changes().recordRemote(ChangeSet::decode(toString(row.at("changes"))));
      if (const int64_t committed = toInt64(row.at("committed_ms")); committed > 0) {
        lag_.add(millisOf(std::chrono::system_clock::now()) - committed);
      }
    }
    if (rows->size() < static_cast<size_t>(kReadBatch)) break;
  }
  if (missed) db_.changes().recordRemote(ChangeSet::everything());
  for (const auto& [origin, upTo] : passed) db_.changes().notePassed(origin, upTo);
  lastRead_ = now;
  return {};
}

void ChangeFeed::prune() {
  const auto now = std::chrono::steady_clock::now();
  if (now - lastPrune_ < kPruneEvery) return;
  lastPrune_ = now;
  logIfFailed(statements_.DeletePrepared("DELETE FROM vt_change_feed WHERE created_at < ?",
                                         {unixNow() - static_cast<int64_t>(kChangeFeedKeep.count())}),
              "[change feed] prune");
}

std::jthread runChangeFeed(std::shared_ptr<Database> db, std::function<void()> beforeRounds) {
  auto feed = std::make_unique<ChangeFeed>(*db);
  // Before the site serves: a value kept from its first request on must not miss a row another
  // process publishes before the thread's first round.
  Status positioned = feed->takePosition();
  if (!positioned) logf("[change feed] %s; retrying every round", positioned.error().message.c_str());
  db->changes().noteFeedRound();
  return std::jthread([db = std::move(db), feed = std::move(feed), beforeRounds = std::move(beforeRounds),
                       late = !positioned](std::stop_token stop) mutable {
    if (beforeRounds) beforeRounds();
    std::mutex pauseMutex;
    std::condition_variable_any pause;
    bool failing = late;
    while (!stop.stop_requested()) {
      Status st = feed->exchange();
      if (!st && !failing) logf("[change feed] %s; retrying every round", st.error().message.c_str());
      if (st && failing) logLine("[change feed] working again");
      if (st && late) {
        // Rows published between the start and the position taken now were never read.
        db->changes().recordRemote(ChangeSet::everything());
        late = false;
      }
      failing = !st;
      if (!db->changes().waitForFeedWork(kChangeFeedRound, stop)) continue;
      std::unique_lock lock(pauseMutex);
      pause.wait_for(lock, stop, kGatherCommits, [] { return false; });
    }
    feed->reportLag();
    db->changes().noteFeedStopped();
  });
}

}  // namespace vt::db

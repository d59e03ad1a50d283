// What keeping the mail outbox within its bounds costs on a full outbox, against a real MariaDB
// (scripts/services/mariadb.sh prints the environment it reads). The outbox holds MAILS mails of
// 1 to 84 KB as their size_bytes say (the bodies themselves are a few bytes: no statement of a
// round reads a body), one in a hundred an alert that guards an account. Each statement of a round
// that makes room runs ROUNDS times, the locking ones in a transaction rolled back after:
//
//   bench_mail_outbox_room [MAILS [ROUNDS]]     (defaults 100000 and 10)
//
// Prints the least, median and most milliseconds of each. Works in the schema
// appdb_test_mail_room_bench (dropped and made again, dropped after).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "db/transaction.h"
#include "outbox_bench_schema.h"
#include "stores/mail_outbox/mail_outbox_rows.h"

namespace {

using namespace vt;
using namespace std::chrono;

constexpr const char* kSchema = "appdb_test_mail_room_bench";
constexpr int64_t kNowMs = 1'700'000'000'000;

void fill(db::Database& db, int mails) {
  constexpr int kRowsAStatement = 1000;
  for (int first = 1; first <= mails; first += kRowsAStatement) {
    std::string sql =
        "INSERT INTO vt_mail_outbox (to_email, subject, html, mail_type, related_id, guards_account, size_bytes, "
        "queued_at, next_attempt_at) VALUES ";
    for (int n = first; n < std::min(first + kRowsAStatement, mails + 1); ++n) {
      const bool alert = n % 100 == 0;
      sql += (n == first ? "" : ", ") + std::string("('admin@example.test', 'notice ") + std::to_string(n) +
             "', '<p>x</p>', '" + (alert ? "admin_login_security" : "ticket") + "', " + std::to_string(n) + ", " +
             (alert ? "1" : "0") + ", " + std::to_string(1000 + (n * 7919L) % 83000) + ", " +
             std::to_string(kNowMs - mails + n) + ", " + std::to_string(kNowMs + n) + ")";
    }
    bench::run(db, sql);
  }
  bench::run(db, "ANALYZE TABLE vt_mail_outbox");
}

void report(const char* what, int rounds, const std::function<Status()>& once) {
  std::vector<double> ms;
  for (int r = 0; r < rounds; ++r) {
    const auto start = steady_clock::now();
    bench::must(once(), what);
    ms.push_back(duration<double, std::milli>(steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%-52s %8.2f %8.2f %8.2f\n", what, ms.front(), ms[ms.size() / 2], ms.back());
}

// Runs `locked` in a transaction and rolls it back, so that every round finds the same outbox.
Status rolledBack(db::Database& db, const std::function<Status(db::SqlRunner&)>& locked) {
  Status ran;
  Status rolled = db::withTransaction(db, [&](db::Transaction& tx) -> Status {
    ran = locked(tx);
    return fail("rolled back");
  });
  (void)rolled;
  return ran;
}

Status lockAndRemove(db::SqlRunner& tx, stores::RoomOrder order, bool remove) {
  auto mails = stores::lockOutboxMailsForRoom(tx, order, 1000, kNowMs);
  if (!mails) return std::unexpected(mails.error());
  if (mails->size() != 1000) return fail("fewer than 1,000 mails to give up");
  if (!remove) return {};
  std::vector<int64_t> ids;
  for (const stores::OutboxMailName& mail : *mails) ids.push_back(mail.id);
  return stores::removeOutboxMails(tx, ids);
}

}  // namespace

int main(int argc, char** argv) {
  const int mails = argc > 1 ? std::stoi(argv[1]) : 100000;
  const int rounds = argc > 2 ? std::stoi(argv[2]) : 10;
  bench::freshOutboxSchema(kSchema, std::filesystem::path(__FILE__).parent_path().parent_path());
  auto db = bench::openSchema(kSchema);
  fill(*db, mails);
  auto load = stores::outboxLoad(*db);
  if (!load) bench::must(std::unexpected(load.error()), "load");
  std::printf("%lld mails, %lld bytes as measured; %d rounds each\n", static_cast<long long>(load->mails),
              static_cast<long long>(load->bytes), rounds);
  std::printf("%-52s %8s %8s %8s\n", "statement (ms)", "least", "median", "most");
  report("the load (mails and bytes)", rounds, [&]() -> Status {
    auto measured = stores::outboxLoad(*db);
    if (!measured) return std::unexpected(measured.error());
    return {};
  });
  using stores::RoomOrder;
  for (const auto& [what, order, remove] :
       {std::tuple{"the 1,000 oldest locked", RoomOrder::OldestFirst, false},
        std::tuple{"the 1,000 largest locked", RoomOrder::LargestFirst, false},
        std::tuple{"the 1,000 largest locked and removed", RoomOrder::LargestFirst, true}}) {
    report(what, rounds,
           [&] { return rolledBack(*db, [&](db::SqlRunner& tx) { return lockAndRemove(tx, order, remove); }); });
  }
  (void)db->Close();
  auto admin = db::OpenMySQL(bench::schemaConfig(""));
  if (admin) bench::run(**admin, std::string("DROP DATABASE IF EXISTS ") + kSchema);
  return 0;
}

// What becomes of the site's mail through an outage of the mail server, against a real MariaDB
// and the SMTP test sink (scripts/services/mariadb.sh and smtp.sh print the environment it reads),
// with the real pauses between attempts:
//
//   outage   NOTICES notices queued during the first half of an OUTAGE_SECONDS outage, the process
//            stopped and started again in the middle of it (a restart with mail waiting); counts
//            the notices that arrive, the duplicates and the time from the server's return to the
//            last arrival.
//   kill     30 notices queued by a second process (this program again) while the server hangs,
//            two of them in flight; that process is killed with SIGKILL, the server comes back and
//            a new process starts: the same counts; the two in flight go once their claims run out.
//
//   bench_mail_outage [NOTICES [OUTAGE_SECONDS]]     (defaults 240 and 60)
//
// Works in the schema appdb_test_mail_bench (dropped and made again) and a temporary directory.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "core/config/config.h"
#include "db/convert.h"
#include "db/database.h"
#include "outbox_bench_schema.h"
#include "platform/mysql/connection.h"
#include "platform/net/smtp_client.h"
#include "services/site_work/site_work.h"
#include "support/tcp_faults.h"

namespace {

using namespace vt;
using namespace std::chrono;
using Clock = steady_clock;

constexpr const char* kSchema = "appdb_test_mail_bench";

std::shared_ptr<db::Database> open() { return bench::openSchema(kSchema); }

int64_t waiting(db::Database& db) {
  auto count = db.GetOnePrepared("SELECT COUNT(*) FROM vt_mail_outbox");
  return count ? db::toInt64(*count) : -1;
}

int64_t claimed(db::Database& db) {
  auto count = db.GetOnePrepared("SELECT COUNT(*) FROM vt_mail_outbox WHERE claimed_by <> ''");
  return count ? db::toInt64(*count) : -1;
}

// The sink's mails to `to`, by subject.
std::map<std::string, int> arrivals(const std::filesystem::path& maildir, const std::string& to) {
  std::map<std::string, int> subjects;
  for (const auto& entry : std::filesystem::directory_iterator(maildir)) {
    if (entry.path().extension() != ".eml") continue;
    std::ifstream in(entry.path());
    std::string line, rcpt, subject;
    while (std::getline(in, line) && line != "\r") {
      if (line.starts_with("X-Sink-Rcpt-To: ")) rcpt = line.substr(16);
      if (line.starts_with("Subject: ")) subject = line.substr(9);
    }
    if (!rcpt.empty() && rcpt.back() == '\r') rcpt.pop_back();
    if (rcpt == to) ++subjects[subject];
  }
  return subjects;
}

struct Sink {
  std::filesystem::path maildir = bench::requiredEnv("VANTREL_TEST_SMTP_MAILDIR");
  int port = std::stoi(bench::requiredEnv("VANTREL_TEST_SMTPS_PORT"));
  std::string user = bench::requiredEnv("VANTREL_TEST_SMTP_USER");
  std::string password = bench::requiredEnv("VANTREL_TEST_SMTP_PASSWORD");
  std::string caFile = bench::requiredEnv("VANTREL_TEST_SMTP_CA_FILE");
};

// Mail through the proxy on `proxyPort` to the sink.
core::ConfigSource mailSettings(const Sink& sink, int proxyPort) {
  net::SmtpTransport transport;
  transport.caFile = sink.caFile;
  transport.connectTo = {"127.0.0.1:465:127.0.0.1:" + std::to_string(proxyPort)};
  net::SetSmtpTransport(transport);
  auto config = std::make_shared<core::Config>();
  config->mail.enable = true;
  config->mail.smtpHost = "127.0.0.1";
  config->mail.smtpPort = 465;
  config->mail.smtpUser = sink.user;
  config->mail.smtpPass = sink.password;
  config->mail.fromEmail = "noreply@example.test";
  std::shared_ptr<const core::Config> shared = config;
  return [shared] { return shared; };
}

services::OutgoingMail notice(const std::string& to, int n) {
  return {.to = to,
          .subject = "notice " + std::to_string(n),
          .html = "<p>notice</p>",
          .mailType = "ticket",
          .relatedID = n};
}

// Waits until the outbox is empty; the seconds that took.
double drain(db::Database& db, seconds limit) {
  const auto start = Clock::now();
  while (waiting(db) != 0 && Clock::now() - start < limit) std::this_thread::sleep_for(milliseconds(200));
  return duration<double>(Clock::now() - start).count();
}

void report(const char* phase, int queued, const std::map<std::string, int>& arrived, double toLast, int64_t left) {
  int distinct = 0, duplicates = 0;
  for (const auto& [subject, times] : arrived) {
    ++distinct;
    duplicates += times - 1;
  }
  std::printf(
      "%s: %d queued, %d arrived, %d duplicates, %lld left in the outbox, last %.1f s after the server's return\n",
      phase, queued, distinct, duplicates, static_cast<long long>(left), toLast);
}

void outagePhase(const Sink& sink, int notices, seconds outage) {
  test::CuttableProxy server("127.0.0.1", sink.port);
  auto settings = mailSettings(sink, server.port());
  const std::string to = "outage-" + std::to_string(::getpid()) + "@example.test";
  auto db = open();
  server.cut();
  const auto outageStart = Clock::now();
  {
    auto before = std::make_unique<services::SiteWork>(open(), settings);
    const auto spacing = duration_cast<milliseconds>(outage / 2) / notices;
    for (int n = 1; n <= notices; ++n) {
      before->mail().queue(notice(to, n));
      std::this_thread::sleep_for(spacing);
    }
    before->stop(seconds(20));  // as the App stops
  }
  std::printf("outage: restart with %lld waiting\n", static_cast<long long>(waiting(*db)));
  services::SiteWork after(open(), settings);
  std::this_thread::sleep_until(outageStart + outage);
  server.restore();
  const double toEmpty = drain(*db, minutes(30));
  report("outage", notices, arrivals(sink.maildir, to), toEmpty, waiting(*db));
}

void killPhase(const Sink& sink, const char* self) {
  constexpr int kNotices = 30;
  test::CuttableProxy server("127.0.0.1", sink.port);
  auto settings = mailSettings(sink, server.port());
  const std::string to = "killed-" + std::to_string(::getpid()) + "@example.test";
  auto db = open();
  server.hold();
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl(self, self, "--queue", std::to_string(server.port()).c_str(), to.c_str(), std::to_string(kNotices).c_str(),
            static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  while (waiting(*db) < kNotices || claimed(*db) < 2) {
    if (::waitpid(child, nullptr, WNOHANG) == child) {
      std::fprintf(stderr, "kill: the second process ended by itself\n");
      std::exit(1);
    }
    std::this_thread::sleep_for(milliseconds(50));
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  std::printf("kill: SIGKILL with %lld waiting, %lld of them claimed\n", static_cast<long long>(waiting(*db)),
              static_cast<long long>(claimed(*db)));
  server.resume();
  services::SiteWork after(open(), settings);
  const double toEmpty = drain(*db, minutes(10));
  report("kill", kNotices, arrivals(sink.maildir, to), toEmpty, waiting(*db));
}

// The second process of the kill phase: queues and sends until it is killed.
[[noreturn]] void queueUntilKilled(int proxyPort, const std::string& to, int notices) {
  Sink sink;
  services::SiteWork work(open(), mailSettings(sink, proxyPort));
  for (int n = 1; n <= notices; ++n) work.mail().queue(notice(to, n));
  for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc == 5 && std::string(argv[1]) == "--queue") queueUntilKilled(std::stoi(argv[2]), argv[3], std::stoi(argv[4]));
  const int notices = argc > 1 ? std::stoi(argv[1]) : 240;
  const seconds outage(argc > 2 ? std::stoi(argv[2]) : 60);
  const std::filesystem::path source = std::filesystem::path(__FILE__).parent_path().parent_path();
  bench::freshOutboxSchema(kSchema, source);
  char dir[] = "/tmp/vt-mail-bench-XXXXXX";
  if (!::mkdtemp(dir)) return 1;
  std::filesystem::current_path(dir);  // the mail log goes here
  Sink sink;
  outagePhase(sink, notices, outage);
  killPhase(sink, std::filesystem::read_symlink("/proc/self/exe").c_str());
  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
  return 0;
}

// The version check, the notices relay and the software-upgrade routes through the real route
// table, with the official hub played by a local fake.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <thread>

#include "admin/admin_fixture.h"
#include "app/routes.h"
#include "core/config/config_store.h"
#include "core/i18n/translate.h"
#include "db/database.h"
#include "services/hub/version_check.h"
#include "services/ota/ota_download.h"
#include "support/eventually.h"
#include "support/fake_hub_server.h"
#include "support/request_context.h"
#include "support/scoped_workdir.h"
#include "support/small_disk.h"

namespace vt {

using namespace core;

namespace {

namespace fs = std::filesystem;

// Requests go straight into the router in this process, with no listening server, and only the hub
// is reached over HTTP. A hub question may be answered after the page is, so a test that needs the
// hub's answer goes through settledBody() or settled(), while serve() shows the first reply as it
// stands.
class SoftwareUpgradeRoutesTest : public test::AdminTest {
 protected:
  void SetUp() override {
    test::AdminTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it must be
    // asked about here before anything is built on a missing database.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(RegisterRoutes(router, "."));
    // The hub's address is read from the configuration, so saving the fake's address there makes
    // the routes ask it instead of the official hub.
    ASSERT_TRUE(UpdateAndSave([&](Config& c) -> Status {
      c.app.officialHubURL = hub.baseURL();
      return {};
    }));
    workdir.emplace();  // the project root of packages and state files
    // Hub replies are kept in the process and outlive a test. Without this, a reply kept by an
    // earlier test could answer and the counts of hubCalls() would be off.
    services::ForgetHubRepliesForTesting();
    hub.set("/api/v1/version",
            {.body = test::hubEnvelope(R"({"latest":"3.48.0","has_update":true,"current":"3.47.5"})")});
  }
  void TearDown() override {
    // The order matters: a download job still running writes into the working directory, so it is
    // cancelled and waited for before that directory goes away.
    services::CancelOTADownload();
    services::waitForOTAJob();
    services::ForgetHubRepliesForTesting();
    workdir.reset();
    test::AdminTest::TearDown();
  }

  http::Response serve(const std::string& method, const std::string& target, const std::string& form = "") {
    http::Response res;
    http::Request req = request(method, target, "boss", form);
    router(req, res);
    return res;
  }
  // Throws when the body is not JSON or not an object, so a route answering with a plain error
  // page fails the test at once.
  static boost::json::object json(const http::Response& res) { return boost::json::parse(res.body).as_object(); }
  // The reply once the hub has been asked in the background (replies marked "pending" are asked
  // for again, without forcing a new request).
  std::string settledBody(const std::string& target) {
    http::Response res = serve("GET", target);
    // Only the first request may carry "?fresh=1", since repeating it would force a new hub
    // request each round. "/admin/version-check?fresh=1" becomes "/admin/version-check"; a target
    // without it gives npos, and substr then keeps it whole.
    const std::string again = target.substr(0, target.find("?fresh=1"));
    // Each round looks at the reply in hand before asking again, so `res` ends as the first reply
    // without "pending", or as the last one received if time runs out, which the check below
    // reports.
    test::eventually([&] {
      if (!json(res).contains("pending")) return true;
      res = serve("GET", again);
      return false;
    });
    EXPECT_FALSE(json(res).contains("pending")) << target;
    EXPECT_EQ(res.status, 200) << target;
    return res.body;
  }
  boost::json::object settled(const std::string& target) { return boost::json::parse(settledBody(target)).as_object(); }
  // Counts by prefix, so a query string does not matter and "/files/" covers every package.
  int hubCalls(const std::string& path) {
    int n = 0;
    for (const auto& r : hub.requests()) n += r.starts_with(path) ? 1 : 0;
    return n;
  }

  test::FakeHubServer hub;
  http::Router router;
  std::optional<test::ScopedWorkdir> workdir;
};

TEST_F(SoftwareUpgradeRoutesTest, VersionCheckAsksTheHubInTheBackgroundAndCachesForTheDay) {
  // Nothing is kept yet, so this reply carries the running version and an empty "latest" while the
  // question goes to the hub.
  auto asked = json(serve("GET", "/admin/version-check"));
  EXPECT_TRUE(asked["pending"].as_bool()) << "the page is answered before the hub";
  EXPECT_EQ(boost::json::serialize(asked["data"]), R"({"current":"3.47.5","has_update":false,"latest":""})");
  auto first = settled("/admin/version-check");
  EXPECT_EQ(first["data"].as_object()["latest"].as_string(), "3.48.0");
  EXPECT_FALSE(first["data"].as_object().contains("suppress_prompt"));
  EXPECT_EQ(hubCalls("/api/v1/version"), 1);
  serve("GET", "/admin/version-check");
  EXPECT_EQ(hubCalls("/api/v1/version"), 1);  // the day's cached reply
  // "fresh=1" passes over the day's reply, which takes the count from 1 to 2.
  settled("/admin/version-check?fresh=1");
  EXPECT_EQ(hubCalls("/api/v1/version"), 2);

  // The dismissed version equals the "latest" the hub offers, 3.48.0, and that match is what
  // brings "suppress_prompt" into the next check.
  EXPECT_EQ(json(serve("GET", "/admin/version-dismiss?type=version&v=3.48.0"))["message"].as_string(), "ok");
  EXPECT_TRUE(json(serve("GET", "/admin/version-check"))["data"].as_object()["suppress_prompt"].as_bool());
  serve("GET", "/admin/version-dismiss?type=version&v=");  // a blank version keeps the earlier one
  EXPECT_TRUE(json(serve("GET", "/admin/version-check"))["data"].as_object().contains("suppress_prompt"));

  // Clears the version dismissal, so the flag seen next can only come from "type=later".
  fs::remove("cache/version_dismiss.json");
  serve("GET", "/admin/version-dismiss?type=later");
  EXPECT_TRUE(json(serve("GET", "/admin/version-check"))["data"].as_object()["suppress_prompt"].as_bool());

  // A hub that fails, with no good reply today: the fallback, and no new request for a while.
  hub.set("/api/v1/version", {.status = 500, .body = "{}"});
  // Must go before the forced check: it leaves the day without a good reply, so the failing hub
  // leads to the empty "latest" and not to 3.48.0.
  fs::remove("cache/install_ping.json");
  auto fallback = settled("/admin/version-check?fresh=1");
  EXPECT_EQ(boost::json::serialize(fallback["data"]), R"({"current":"3.47.5","has_update":false,"latest":""})");
  EXPECT_FALSE(fallback.contains("pending"));
  // The count is taken once the failure has settled and compared with itself later, so the test
  // does not depend on how many attempts one failing check makes.
  const int calls = hubCalls("/api/v1/version");
  EXPECT_FALSE(json(serve("GET", "/admin/version-check")).contains("pending"));
  EXPECT_EQ(hubCalls("/api/v1/version"), calls);

  EXPECT_EQ(serve("POST", "/admin/version-check").status, 405);
  EXPECT_EQ(serve("HEAD", "/admin/version-check").status, 405);
}

TEST_F(SoftwareUpgradeRoutesTest, TheVersionReplyHasItsMembersInKeyOrder) {
  hub.set("/api/v1/version",
          {.body = R"({"success":true,"message":"","data":{"latest":"3.48.0","has_update":true,"current":"3.47.5",)"
                   R"("notes":{"zeta":1,"alpha":2.5}}})"});
  // The text is compared, not parsed objects, because order is lost in a comparison of objects.
  // The hub sends "latest" first and "zeta" before "alpha"; both levels must come back sorted.
  auto body = settledBody("/admin/version-check?fresh=1");
  EXPECT_EQ(body, R"({"data":{"current":"3.47.5","has_update":true,"latest":"3.48.0","notes":{"alpha":2.5,"zeta":1}},)"
                  R"("message":"","success":true})");
}

TEST_F(SoftwareUpgradeRoutesTest, NoticesAreRelayedAndAHubThatCannotBeReachedLeavesAnEmptyBox) {
  hub.set("/api/v1/notices", {.body = R"({"success":true,"data":[{"title":"<b>hi</b>"}]})"});
  auto ok = serve("GET", "/admin/notices-proxy");
  EXPECT_EQ(ok.status, 200);
  EXPECT_TRUE(json(ok)["pending"].as_bool());
  // Unlike the version reply, this one is passed on byte for byte: "success" stays before "data"
  // and the markup in the title is not escaped.
  EXPECT_EQ(settledBody("/admin/notices-proxy"), R"({"success":true,"data":[{"title":"<b>hi</b>"}]})");
  EXPECT_EQ(hub.requests().back(), "/api/v1/notices?limit=20&product=vantrel");
  EXPECT_EQ(settledBody("/admin/notices-proxy/x/y"), R"({"success":true,"data":[{"title":"<b>hi</b>"}]})")
      << "the rest of the path is ignored";
  EXPECT_EQ(serve("HEAD", "/admin/notices-proxy").status, 405);
  EXPECT_EQ(serve("POST", "/admin/notices-proxy/x").status, 405);

  struct Case {
    const char* name;
    test::FakeHubServer::Reply reply;
    const char* message;
  };
  // The second body is 1,048,577 bytes, one more than 1 MiB, so it is just over the limit. The two
  // failures differ only in their message.
  const Case cases[] = {
      {"an error status", {.status = 503, .body = "x"}, "Notices API unavailable."},
      {"a reply too large", {.body = std::string((1 << 20) + 1, ' ')}, "Failed to read notices."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The good reply from above, or the previous case's failure, would otherwise still be kept and
    // the hub not asked for this case.
    services::ForgetHubRepliesForTesting();
    hub.set("/api/v1/notices", c.reply);
    auto down = settled("/admin/notices-proxy");
    // The failure is told by "unavailable" and the message alone: settled() has already required
    // status 200, and "success" stays true with an empty list.
    EXPECT_TRUE(down["success"].as_bool()) << "no 502 for the dashboard's console";
    EXPECT_TRUE(down["data"].as_array().empty());
    EXPECT_TRUE(down["unavailable"].as_bool());
    EXPECT_EQ(down["message"].as_string(), c.message);
  }
}

// The IP-database routes answer every method as the update package routes beside them do: HEAD,
// which the router lets through on GET routes, is refused after the guard and never asks the hub.
TEST_F(SoftwareUpgradeRoutesTest, IPDatabaseRoutesAnswerMethodsAsTheUpdateRoutes) {
  hub.set("/api/v1/ipgeo", {.body = test::hubEnvelope("null")});
  struct Case {
    const char* method;
    const char* ipgeo;
    const char* update;  // its twin among the update routes
  };
  const Case cases[] = {
      {"HEAD", "/admin/ipgeo-status", "/admin/ota-download-status"},
      {"HEAD", "/admin/ipgeo-download-status", "/admin/ota-download-status"},
      {"HEAD", "/admin/ipgeo-check", "/admin/ota-list"},
      {"PUT", "/admin/ipgeo-status", "/admin/ota-download-status"},
      {"DELETE", "/admin/ipgeo-check", "/admin/ota-list"},
      {"POST", "/admin/ipgeo-download-status", "/admin/ota-download-status"},
      {"GET", "/admin/ipgeo-download", "/admin/ota-download"},
      {"GET", "/admin/ipgeo-download-dismiss", "/admin/ota-download-dismiss"},
  };
  // Each route is held to its twin's status and not to a fixed number, so the two families may
  // change together but not apart. HEAD is also pinned to 405, since twins that were both wrong
  // would still agree.
  for (const Case& c : cases) {
    const int status = serve(c.method, c.ipgeo).status;
    EXPECT_EQ(status, serve(c.method, c.update).status) << c.method << " " << c.ipgeo;
    if (std::string_view(c.method) == "HEAD") {
      EXPECT_EQ(status, 405) << c.ipgeo;
    }
  }
  // Checked before the GET requests below, which do ask the hub and raise this count.
  EXPECT_EQ(hubCalls("/api/v1/ipgeo"), 0) << "no wrong method asks the hub";
  EXPECT_EQ(serve("HEAD", "/admin/ipgeo-upgrade").status, 200) << "the page answers HEAD as GET";
  EXPECT_EQ(serve("GET", "/admin/ipgeo-status").status, 200);
  EXPECT_EQ(serve("GET", "/admin/ipgeo-check").status, 200);
  EXPECT_EQ(hubCalls("/api/v1/ipgeo"), 2) << "one question per kind";
}

// An update download started by the administrator meets a full disk: the status they watch names
// it, and no partial file is left to keep the disk full. The disk is a 128 KiB filesystem under the
// project root where the test may mount one; elsewhere the stand-in is a partial file linked to
// /dev/full.
TEST_F(SoftwareUpgradeRoutesTest, ADownloadOntoAFullDiskLeavesNoPartialFile) {
  const std::string name = "vantrel-3.48.0.zip";
  // The digest has the 64 characters of a SHA-256 in hex but is not the package's own; the
  // download is expected to end on the disk error before a digest could matter.
  hub.set("/api/v1/version",
          {.body = test::hubEnvelope(R"({"latest":"3.48.0","package_url":")" + hub.baseURL() + "/files/" + name +
                                     R"(","package_sha256":")" + std::string(64, 'a') + R"("})")});
  // At 512 KiB the package is four times the size of the 128 KiB disk, so writing must fail
  // partway.
  hub.set("/files/" + name, {.body = std::string(512 << 10, 'p'), .contentType = "application/zip"});
  services::ResetOTAStateForTesting();
  const fs::path root = fs::current_path();
  test::SmallDisk disk(root / "disk", 128 << 10);
  if (disk.mounted()) {
    fs::current_path(root / "disk");
  } else {
    // Opening the partial file for writing follows the link, and each write to /dev/full fails
    // with "no space left on device", as on a full disk.
    fs::create_symlink("/dev/full", name + ".part");
  }

  EXPECT_EQ(serve("POST", "/admin/ota-download").status, 200);
  // The 200 above only says that the job was started. Its final state can be read only after it
  // has ended.
  services::waitForOTAJob();
  auto status = json(serve("GET", "/admin/ota-download-status"))["data"].as_object()["status"].as_object();
  EXPECT_EQ(status["state"].as_string(), "error");
  // The message begins with "not enough disk space" in Chinese; only this beginning is compared,
  // so what follows may vary.
  EXPECT_TRUE(std::string(status["error"].as_string()).starts_with("磁盘空间不足")) << status["error"];
  EXPECT_TRUE(json(serve("GET", "/admin/ota-list"))["data"].as_object()["files"].as_array().empty())
      << "the package list holds no partial file";
  // symlink_status looks at the link itself and does not follow it, so a link left behind counts
  // as a leftover just as a regular file does.
  EXPECT_FALSE(fs::exists(fs::symlink_status(name + ".part")));
  EXPECT_EQ(hubCalls("/files/"), 1) << "no retry that would fill the disk again";
  // Back to the project root before `disk` is destroyed at the end of the test, while its
  // directory would still be the working directory.
  fs::current_path(root);
}

TEST_F(SoftwareUpgradeRoutesTest, PackageRoutes) {
  auto empty = json(serve("GET", "/admin/ota-list"));
  // An empty list must be an array and not null.
  EXPECT_TRUE(empty["data"].as_object()["files"].is_array());
  EXPECT_TRUE(empty["data"].as_object()["files"].as_array().empty());

  workdir->write("vantrel-3.48.0.zip", "package bytes");
  workdir->write("config.json", "{}");
  auto refused = serve("POST", "/admin/ota-verify", "filename=config.json");
  EXPECT_EQ(refused.status, 400);
  // The directory part is dropped, so "../vantrel-3.48.0.zip" names the package in the project
  // root. Without an expected digest the route just reports the one it computed, 64 hex
  // characters.
  auto verified = json(serve("POST", "/admin/ota-verify", "filename=../vantrel-3.48.0.zip"));
  EXPECT_EQ(verified["data"].as_object()["sha256"].as_string().size(), 64u);
  auto mismatch = serve("POST", "/admin/ota-verify", "filename=vantrel-3.48.0.zip&sha256=00");
  EXPECT_EQ(mismatch.status, 400);
  EXPECT_FALSE(json(mismatch)["data"].as_object()["ok"].as_bool());

  // Present version without overwrite: 409 asking for it.
  std::string digest = verified["data"].as_object()["sha256"].as_string().c_str();
  // The hub offers the very file that is already there, with its true digest, so the 409 comes
  // from the version being present and not from a mismatch.
  hub.set("/api/v1/version",
          {.body = test::hubEnvelope(R"({"package_url":")" + hub.baseURL() +
                                     R"(/files/vantrel-3.48.0.zip","package_sha256":")" + digest + R"("})")});
  auto conflict = serve("POST", "/admin/ota-download");
  EXPECT_EQ(conflict.status, 409);
  EXPECT_TRUE(json(conflict)["data"].as_object()["need_overwrite"].as_bool());

  EXPECT_EQ(serve("POST", "/admin/ota-delete", "filename=vantrel-3.48.0.zip").status, 200);
  EXPECT_FALSE(fs::exists("vantrel-3.48.0.zip"));
  // The same request a second time: a valid package name without a file answers 500, while a name
  // that is not a package's, as config.json below, is refused with 400 and the file stays.
  auto absent = serve("POST", "/admin/ota-delete", "filename=vantrel-3.48.0.zip");
  EXPECT_EQ(absent.status, 500);
  EXPECT_EQ(serve("POST", "/admin/ota-delete", "filename=config.json").status, 400);
  EXPECT_TRUE(fs::exists("config.json"));

  EXPECT_EQ(serve("HEAD", "/admin/ota-download-status").status, 405);
  EXPECT_EQ(serve("HEAD", "/admin/software-upgrade").status, 200);
  auto page = serve("GET", "/admin/software-upgrade");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("vantrel"), std::string::npos);

  auto migrate = json(serve("POST", "/admin/schema-migrate"));
  EXPECT_TRUE(migrate["success"].as_bool());
  // When no migration ran, "applied" is null and not an empty array.
  EXPECT_TRUE(migrate["data"].as_object()["applied"].is_null());
}

// The schema routes run the project root's migration files on the request's database: neither the
// working directory's files and install lock nor the process's published handle take part (here
// the published handle is closed and the working directory holds a file that cannot run).
TEST_F(SoftwareUpgradeRoutesTest, SchemaRoutesWorkOnTheRequestsDatabaseUnderTheProjectRoot) {
  const fs::path root = fs::current_path() / "site";
  // The number before the underscore is the version the routes report, 9001 here.
  workdir->write("site/migrations/9001_probe.mysql.sql", "CREATE TABLE IF NOT EXISTS vt_schema_probe (id INT)");
  workdir->write("migrations/9002_elsewhere.mysql.sql", "THIS IS NOT SQL");
  workdir->write("cache/install.lock", "");
  http::Router rooted;
  ASSERT_TRUE(RegisterRoutes(rooted, root.string()));

  auto own = db::OpenMySQL(*suiteConfig_);
  ASSERT_TRUE(own) << own.error().message;
  std::shared_ptr<db::Database> requestDB = *own;
  // A run that stopped early may have left the table and its version row. With the row still there
  // 9001 would not be pending, and the checks below would fail.
  ASSERT_TRUE(requestDB->UpdatePrepared("DROP TABLE IF EXISTS vt_schema_probe"));
  ASSERT_TRUE(requestDB->UpdatePrepared("DELETE FROM vt_schema_migrations WHERE version >= 9001"));
  // The fixture's own reference is dropped before the published handle is closed. The null check
  // then proves that a route reaching for the published handle would find none.
  db.reset();
  ASSERT_TRUE(db::CloseDB());
  ASSERT_EQ(db::GetDB(), nullptr);

  auto serveRooted = [&](const std::string& method, const std::string& target) {
    http::Request req = request(method, target, "boss");
    // The context has to be attached before the router runs, as it is what hands the routes
    // `requestDB` in place of the fixture's database.
    test::attachContext(req, requestDB, CurrentLocale(), GetConfig());
    http::Response res;
    rooted(req, res);
    return res;
  };
  auto before = serveRooted("GET", "/admin/schema-status");
  ASSERT_EQ(before.status, 200) << before.body;
  auto pending = json(before)["data"].as_object()["schema"].as_object()["pending"].as_array();
  // Exactly one: 9001 from the "site" root. The file 9002 in the working directory would make it
  // two.
  ASSERT_EQ(pending.size(), 1u) << before.body;
  EXPECT_EQ(pending[0].as_object()["version"].as_int64(), 9001);

  auto migrated = serveRooted("POST", "/admin/schema-migrate");
  ASSERT_EQ(migrated.status, 200) << migrated.body;
  auto applied = json(migrated)["data"].as_object()["applied"].as_array();
  ASSERT_EQ(applied.size(), 1u) << migrated.body;
  EXPECT_EQ(applied[0].as_int64(), 9001);
  // Asks the database itself for the table, so a version that was recorded without its SQL being
  // run would not pass.
  auto probe = requestDB->GetOnePrepared(
      "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = "
      "DATABASE() AND table_name = 'vt_schema_probe'");
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->asInt(), 1);

  // Leaves the database as it was for later tests. A failed ASSERT above skips this, which is why
  // the test also clears both at its start.
  ASSERT_TRUE(requestDB->UpdatePrepared("DROP TABLE IF EXISTS vt_schema_probe"));
  ASSERT_TRUE(requestDB->UpdatePrepared("DELETE FROM vt_schema_migrations WHERE version >= 9001"));
  (void)requestDB->Close();
}

}  // namespace
}  // namespace vt

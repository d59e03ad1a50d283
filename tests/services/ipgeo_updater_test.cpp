// The IP-database updater against a local fake hub: hub replies, the package-URL rule, the
// download job with its digest and size checks, the zip rules and the reload of the lookups.
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <zip.h>

#include <filesystem>
#include <fstream>

#include "core/config/config_store.h"
#include "platform/base/ascii.h"
#include "services/hub/hub_url.h"
#include "services/hub/package_url_rule.h"
#include "services/ipgeo/ipgeo_download.h"
#include "services/ipgeo/ipgeo_lookup.h"
#include "services/xdb_builder.h"
#include "support/fake_hub_server.h"
#include "support/scoped_workdir.h"
#include "support/test_call.h"

namespace vt::services {

using namespace vt::core;

namespace {

namespace fs = std::filesystem;

// Gives lower-case hex, two digits for a byte: 0xAF adds "a" from the high four bits, then "f"
// from the low four, so a digest is 64 characters long.
std::string sha256Hex(const std::string& data) {
  unsigned char md[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), md);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : md) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// A zip holding the given entries (name, content).
std::string ipgeoZipOf(const std::vector<std::pair<std::string, std::string>>& entries) {
  // The process id keeps the scratch name apart from that of another test process in the same
  // directory.
  std::string path = "tmp-" + std::to_string(::getpid()) + ".zip";
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  for (const auto& [name, content] : entries) {
    // A name ending in a slash becomes a directory entry without content. It still counts as an
    // entry, which the "two entries" case below relies on.
    if (name.ends_with("/")) {
      zip_dir_add(za, name.c_str(), 0);
      continue;
    }
    // The last argument 0 leaves the buffer with the caller: libzip neither copies nor frees it,
    // so content must live until zip_close has run. It does, since entries outlives the archive.
    zip_source_t* src = zip_source_buffer(za, content.data(), content.size(), 0);
    zip_file_add(za, name.c_str(), src, ZIP_FL_OVERWRITE);
  }
  // libzip writes the archive at this point, so the file can be read back only after it.
  zip_close(za);
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove(path);
  return bytes;
}

std::string xdbText(const std::string& region) {
  auto bytes = test::buildXdb(4, {{"1.0.0.0", "1.0.255.255", region}});
  return std::string(bytes.begin(), bytes.end());
}

// Runs the updater against a hub inside the test process. The configuration names that hub as the
// official one, which also puts its loopback host on the list for package downloads; without that,
// the private-address rule would refuse them.
class IpgeoUpdaterTest : public ::testing::Test {
 protected:
  // An empty ipgeo section leaves the install path at its default; a test that wants another one
  // calls useConfig again.
  void SetUp() override { useConfig(R"("ipgeo":{})"); }
  void TearDown() override {
    // A job may still be using the hub and the working directory, and both are destroyed after
    // TearDown, so it has to end first.
    waitForIpgeoJob();
    // The resolver override outlives a test, so it is cleared here for the next one.
    SetHostResolverForTesting(nullptr);
  }

  // extra is one more top-level member of the JSON object, written without outer braces, such as
  // "ipgeo":{}. The file is loaded at once, so GetConfig returns the new settings to the calls
  // that follow.
  void useConfig(const std::string& extra) {
    dir_.write("config.json", R"({"app":{"official_hub_url":")" + hub_.baseURL() + R"("},)" + extra + "}");
    ASSERT_TRUE(LoadConfig((dir_.root() / "config.json").string()));
  }

  // The hub offers this package of kind v4, served at /files/<name>.
  void offer(const std::string& packageBytes, const std::string& sha256, std::int64_t publishedAt = 1700000000,
             const std::string& name = "ip2region_v4.zip") {
    // The package and its announcement are set separately. The announced size is the real length,
    // but the digest comes from the caller, so a test can announce a wrong one.
    hub_.set("/files/" + name, {.status = 200, .body = packageBytes, .contentType = "application/zip"});
    hub_.set("/api/v1/ipgeo",
             {.body = test::hubEnvelope(R"({"kind":"v4","release_date":"2026-12-01","published_at":)" +
                                        std::to_string(publishedAt) + R"(,"filename":")" + name +
                                        R"(","package_url":")" + hub_.baseURL() + "/files/" + name + R"(","sha256":")" +
                                        sha256 + R"(","size_bytes":)" + std::to_string(packageBytes.size()) +
                                        R"(,"title":"v4 test"})")});
  }

  // Runs a whole download and returns its final status. StartIpgeoDownload returns an error text
  // when it refuses and an empty value when the job has started; the job then runs on its own, so
  // the status is read only after the wait.
  IpgeoDownloadStatus runJob(const std::string& kind = "v4") {
    auto failure = StartIpgeoDownload(test::testCall(), *places_, GetConfig(), kind);
    // The streamed part is evaluated only when the check fails, so an empty failure is not
    // dereferenced.
    EXPECT_FALSE(failure) << *failure;
    waitForIpgeoJob();
    return ipgeoStatusSnapshot();
  }

  // Members are destroyed in reverse order, so the working directory outlives the hub.
  test::ScopedWorkdir dir_;
  test::FakeHubServer hub_;
  std::shared_ptr<OutsideCallPlaces> places_ = OutsideCallPlaces::make();
};

TEST_F(IpgeoUpdaterTest, HubRepliesAndTheirFailures) {
  // Extra leading slashes shrink to one, and a parameter with a blank value is left out.
  EXPECT_EQ(officialHubAPIURL(GetConfig().get(), "//api/v1/ipgeo", {{"kind", "v4"}, {"empty", " "}}),
            hub_.baseURL() + "/api/v1/ipgeo?kind=v4");
  // A missing leading slash is added, and parameters are sorted by name: limit comes before
  // product although it was given second.
  EXPECT_EQ(officialHubAPIURL(GetConfig().get(), "api/v1/notices", {{"product", "vantrel"}, {"limit", "20"}}),
            hub_.baseURL() + "/api/v1/notices?limit=20&product=vantrel");

  // This address is on the hub's own host and passes the address rule, so the "bad file name" row
  // fails on the name and not on the address.
  std::string url = hub_.baseURL() + "/files/p.zip";
  std::string sha(64, 'a');
  // The rows tell three outcomes apart: a broken or refused reply is an error, a reply with null
  // data or no digest means no package, and a package with a bad address or name is refused. The
  // "too long" row is well-formed JSON, refused for its 300,000-character title.
  struct Case {
    const char* name;
    test::FakeHubServer::Reply reply;
    std::string error;  // empty: no package and no error
  } cases[] = {
      {"status", {.status = 500, .body = "{}"}, "Hub 返回 HTTP 500"},
      {"not json", {.body = "<html>"}, "Hub 响应解析失败"},
      {"success false", {.body = R"({"success":false,"message":" maintenance "})"}, "maintenance"},
      {"success false blank", {.body = R"({"success":false})"}, "Hub 返回失败"},
      {"data null", {.body = test::hubEnvelope("null")}, ""},
      {"no digest", {.body = test::hubEnvelope(R"({"package_url":")" + url + R"("})")}, ""},
      {"private url",
       {.body = test::hubEnvelope(R"({"package_url":"http://10.1.2.3/p.zip","sha256":")" + sha + R"("})")},
       "官方下载地址不安全，已拒绝"},
      {"bad file name",
       {.body =
            test::hubEnvelope(R"({"package_url":")" + url + R"(","filename":"a b.zip","sha256":")" + sha + R"("})")},
       "官方包文件名无效，已拒绝"},
      {"too long", {.body = test::hubEnvelope("{\"title\":\"" + std::string(300000, 'x') + "\"}")}, "Hub 响应解析失败"},
  };
  for (const auto& c : cases) {
    hub_.set("/api/v1/ipgeo", c.reply);
    // The kind is trimmed and its case ignored, so " V4 " passes the check that refuses "v5"
    // below.
    auto got = fetchHubIpgeoPackage(test::testCall(), GetConfig().get(), " V4 ");
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.name << ": " << got.error().message;
      // Success with an empty value inside: the hub answered but offers nothing to install.
      EXPECT_FALSE(*got) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().message, c.error) << c.name;
    }
  }
  // The hub still holds the "too long" reply from the loop, so getting the kind error shows that
  // the kind is judged before the reply.
  EXPECT_EQ(fetchHubIpgeoPackage(test::testCall(), GetConfig().get(), "v5").error().message, "kind 无效");
  EXPECT_EQ(*StartIpgeoDownload(test::testCall(), *places_, GetConfig(), ""), "kind 无效");
  hub_.set("/api/v1/ipgeo", {.body = test::hubEnvelope("null")});
  // The status is the process's, left by whichever test ran a job before: compared, not assumed.
  const std::string stateBefore = ipgeoStatusSnapshot().state;
  // The hub is asked within the start call itself, so a missing package is reported to the caller
  // and not through the job status.
  EXPECT_EQ(*StartIpgeoDownload(test::testCall(), *places_, GetConfig(), "v4"), "官方暂无登记该类型 IP 库");
  EXPECT_EQ(ipgeoStatusSnapshot().state, stateBefore);  // a refused start changes nothing

  // Written by hand because useConfig always names the fake hub. Nothing is expected to listen on
  // port 1, so the connection fails.
  dir_.write("config.json", R"({"app":{"official_hub_url":"http://127.0.0.1:1"}})");
  ASSERT_TRUE(LoadConfig((dir_.root() / "config.json").string()));
  auto down = fetchHubIpgeoPackage(test::testCall(), GetConfig().get(), "v4");
  ASSERT_FALSE(down);
  // Only the prefix is compared, since the rest is the reason for the failed connection.
  EXPECT_TRUE(down.error().message.starts_with("连接官方 Hub 失败: ")) << down.error().message;
}

TEST_F(IpgeoUpdaterTest, InstallsTheVerifiedPackageAndReloadsLookups) {
  // The database lies in a subfolder of the zip, and still installs under its plain file name.
  std::string package = ipgeoZipOf({{"sub/ip2region_v4.xdb", xdbText("Testland|0|0|0|TL")}});
  std::string digest = sha256Hex(package);
  digest = upperAscii(digest);  // announced in upper case
  offer(package, digest);

  auto status = runJob(" V4 ");
  EXPECT_EQ(status.state, "done") << status.error;
  EXPECT_EQ(status.percent, 100);
  EXPECT_EQ(status.received, static_cast<std::int64_t>(package.size()));
  EXPECT_TRUE(fs::exists("data/ip2region/ip2region_v4.xdb"));
  // Both the finished zip and its partial file are gone once the database is installed.
  EXPECT_FALSE(fs::exists("cache/ipgeo-download/ip2region_v4.zip"));
  EXPECT_FALSE(fs::exists("cache/ipgeo-download/ip2region_v4.zip.part"));
  // The test has not called InitIPGeo, so this answer shows that the job reloaded the lookups
  // itself.
  EXPECT_EQ(LookupIPGeo("1.0.9.9").Country, "Testland");
  IpgeoMeta meta = loadIpgeoMeta();
  ASSERT_TRUE(meta.v4);
  EXPECT_EQ(meta.v4->publishedAt, 1700000000);
  // The digest was announced in upper case but is stored in lower case.
  EXPECT_EQ(meta.v4->sha256, sha256Hex(package));
  EXPECT_FALSE(meta.v6);

  // With the job over, dismissing resets the status to idle and clears the file name; during a job
  // it does nothing, as OneJobAtATime shows.
  DismissIpgeoDownloadStatus();
  EXPECT_EQ(ipgeoStatusSnapshot().state, "idle");
  EXPECT_EQ(ipgeoStatusSnapshot().filename, "");
}

// The configured path is where the file goes, so "done" means lookups read the new file.
TEST_F(IpgeoUpdaterTest, InstallsAtTheConfiguredPath) {
  // The custom folder is not made beforehand, so the install has to create it.
  useConfig(R"("ipgeo":{"v4_xdb_path":"custom/geo4.xdb"})");
  std::string package = ipgeoZipOf({{"ip2region_v4.xdb", xdbText("Customland|0|0|0|CU")}});
  offer(package, sha256Hex(package));
  auto status = runJob();
  EXPECT_EQ(status.state, "done") << status.error;
  EXPECT_TRUE(fs::exists("custom/geo4.xdb"));
  EXPECT_FALSE(fs::exists("data/ip2region/ip2region_v4.xdb"));
  EXPECT_EQ(LookupIPGeo("1.0.0.1").Country, "Customland");
}

TEST_F(IpgeoUpdaterTest, RefusedPackagesLeaveTheInstalledFile) {
  // The installed file is a working database with its own region text, so the byte comparison in
  // the loop notices a replacement as well as a partial write.
  dir_.write("data/ip2region/ip2region_v4.xdb", xdbText("Old|0|0|0|OL"));
  // A sound database of the other family: it is refused for its family, not for damage.
  auto v6 = test::buildXdb(6, {{"2001:db8::", "2001:db8::ffff", "V6|0|0|0|V6"}});
  const std::string xdbV6Text(v6.begin(), v6.end());
  std::string good = ipgeoZipOf({{"ip2region_v4.xdb", xdbText("New|0|0|0|NW")}});
  // Apart from the "digest" row, the digest is computed from the package itself, so the hash
  // matches and the row is refused by the check it is meant for.
  struct Case {
    const char* name;
    std::string package;
    std::string digest;  // empty: the package's own
    std::string error;
  } cases[] = {
      {"digest", good, std::string(64, '0'), "SHA256 校验失败"},
      {"two entries", ipgeoZipOf({{"ip2region_v4.xdb", "x"}, {"extra/", ""}}), "", "zip 内须恰好一个文件"},
      {"wrong name", ipgeoZipOf({{"ip2region_v6.xdb", "x"}}), "", "zip 内文件名须为 ip2region_v4.xdb"},
      {"escaping name", ipgeoZipOf({{"../ip2region_v4.xdb", "x"}}), "", "非法路径"},
      {"not a zip", "plain bytes", "", "打开 zip 失败: "},
      // Checked before the swap: a file that does not load never replaces the working one.
      {"not a database", ipgeoZipOf({{"ip2region_v4.xdb", std::string(600000, 'q')}}), "", "IP 库文件无法加载: "},
      {"a v6 database", ipgeoZipOf({{"ip2region_v4.xdb", xdbV6Text}}), "", "IP 库文件无法加载: "},
      {"too large", std::string(kIpgeoMaxBytes + 1, 'z'), "", "包体积超过上限"},
  };
  for (const auto& c : cases) {
    offer(c.package, c.digest.empty() ? sha256Hex(c.package) : c.digest);
    auto status = runJob();
    EXPECT_EQ(status.state, "error") << c.name;
    // Some messages end in a colon and a varying reason, so only their start is compared.
    EXPECT_TRUE(status.error.starts_with(c.error)) << c.name << ": " << status.error;
    EXPECT_FALSE(fs::exists("cache/ipgeo-download/ip2region_v4.zip.part")) << c.name;
    std::ifstream in("data/ip2region/ip2region_v4.xdb", std::ios::binary);
    std::string installed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The install must be all or nothing: after a refusal the old file is byte for byte the same,
    // and the next check finds no temporary copy beside it.
    EXPECT_EQ(installed, xdbText("Old|0|0|0|OL")) << c.name;
    EXPECT_FALSE(fs::exists("data/ip2region/ip2region_v4.xdb.tmp")) << c.name;
  }
  // A package of exactly the limit passes the size check (and fails later as a zip).
  std::string limit(kIpgeoMaxBytes, 'z');
  // The limit is inclusive: kIpgeoMaxBytes bytes go on to the zip step, while one byte more was
  // refused in the table above.
  offer(limit, sha256Hex(limit));
  EXPECT_TRUE(runJob().error.starts_with("打开 zip 失败")) << ipgeoStatusSnapshot().error;
}

TEST_F(IpgeoUpdaterTest, RedirectsMustStayOnAllowedHosts) {
  std::string package = ipgeoZipOf({{"ip2region_v4.xdb", xdbText("R|0|0|0|RR")}});
  offer(package, sha256Hex(package));
  // The hub's own host may redirect within itself...
  hub_.set("/files/ip2region_v4.zip", {.status = 302, .location = hub_.baseURL() + "/files/real.zip"});
  // The redirect target holds the same bytes, so the announced digest still matches after the hop.
  hub_.set("/files/real.zip", {.status = 200, .body = package, .contentType = "application/zip"});
  EXPECT_EQ(runJob().state, "done") << ipgeoStatusSnapshot().error;
  // ...but not to a private name that is not on the list.
  std::string port = hub_.baseURL().substr(hub_.baseURL().rfind(':'));
  // The same port and path under another name: the list holds the hub's host as written in the
  // configuration, and localhost is not that text. The redirect is therefore refused with the same
  // message as a forbidden package address.
  hub_.set("/files/ip2region_v4.zip", {.status = 302, .location = "http://localhost" + port + "/files/real.zip"});
  auto status = runJob();
  EXPECT_EQ(status.state, "error");
  EXPECT_EQ(status.error, "官方下载地址不安全，已拒绝");
}

TEST_F(IpgeoUpdaterTest, OneJobAtATime) {
  std::string package = ipgeoZipOf({{"ip2region_v4.xdb", xdbText("S|0|0|0|SS")}});
  // This registers the announcement and a plain reply for the package; the next call replaces that
  // reply with a held one, so the order matters.
  offer(package, sha256Hex(package));
  // The package is held until the test has asked again: the first download runs all the while.
  hub_.set("/files/ip2region_v4.zip", {.status = 200, .body = package, .contentType = "application/zip", .held = true});
  ASSERT_FALSE(StartIpgeoDownload(test::testCall(), *places_, GetConfig(), "v4"));
  // Both kinds share one job slot, so v6 is refused although v4 is the one downloading.
  EXPECT_EQ(*StartIpgeoDownload(test::testCall(), *places_, GetConfig(), "v6"), "已有 IP 库下载任务进行中");
  DismissIpgeoDownloadStatus();  // refused while running
  EXPECT_EQ(ipgeoStatusSnapshot().state, "running");
  // The release has to come before the wait, because the held download cannot finish without it.
  hub_.release();
  waitForIpgeoJob();
  EXPECT_EQ(ipgeoStatusSnapshot().state, "done");
}

TEST(PackageURLRule, PrivateAndListedHosts) {
  test::ScopedWorkdir dir;
  dir.write(
      "config.json",
      R"({"app":{"official_hub_url":"https://hub.example.org","ota_extra_allowed_hosts":["http://localhost:8101"]}})");
  ASSERT_TRUE(LoadConfig((dir.root() / "config.json").string()));
  // Replaces name resolution with fixed answers, given as raw address bytes, so the test needs no
  // DNS. An empty list stands for a name that does not resolve. The listed hub gets a private
  // address on purpose, to show that listing wins over the address check.
  SetHostResolverForTesting([](const std::string& host) -> std::vector<std::vector<unsigned char>> {
    if (host == "public.example.net") return {{93, 184, 216, 34}};
    if (host == "mixed.example.net") return {{93, 184, 216, 34}, {192, 168, 1, 1}};
    if (host == "hub.example.org") return {{10, 0, 0, 1}};
    return {};
  });
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://public.example.net/p.zip", true},
      {"http://public.example.net:8080/p.zip", true},
      {"ftp://public.example.net/p.zip", false},
      {"https://mixed.example.net/p.zip", false},  // one private address is enough
      {"https://unresolvable.example.net/p.zip", false},
      {"https://hub.example.org/p.zip", true},  // listed: whatever it resolves to
      {"http://localhost:9999/p.zip", true},    // listed through the extra hosts, any port
      {"http://a.localhost/p.zip", false},
      {"http://127.0.0.1/p.zip", false},
      {"http://[::1]/p.zip", false},
      {"http://10.1.2.3/p.zip", false},
      {"http://[::ffff:192.168.1.1]/p.zip", false},
      {"http://0.0.0.0/p.zip", false},
      {"http://100.64.0.1/p.zip", true},
      {"not a url", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isAllowedOTAPackageURL(GetConfig().get(), c.url), c.allowed) << c.url;
  // This test has no fixture to clean up after it, so the override is removed by hand.
  SetHostResolverForTesting(nullptr);

  // Trims the blanks and keeps the last path element.
  EXPECT_EQ(filepathBaseSafe(" dir\\sub/name.zip "), "name.zip");
  // The query is not part of the name.
  EXPECT_EQ(defaultOTAFilenameFromURL("https://h/x/pkg-1.zip?sig=1"), "pkg-1.zip");
  // A path that ends in a slash has no file name, so the result is empty.
  EXPECT_EQ(defaultOTAFilenameFromURL("https://h/x/"), "");
}

}  // namespace
}  // namespace vt::services

// Update packages against a local fake hub: file names and versions, the hub's descriptor and
// its checks, and the download job (fresh, resumed, retried, cancelled, restarted, 416, digests).
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "core/brand/brand_texts.h"
#include "core/config/config_store.h"
#include "platform/base/ascii.h"
#include "platform/base/hex.h"
#include "services/ota/ota_descriptor.h"
#include "services/ota/ota_download.h"
#include "services/ota/ota_files.h"
#include "support/fake_hub_server.h"
#include "support/scoped_workdir.h"
#include "support/small_disk.h"
#include "support/test_call.h"

namespace vt::services {

using namespace vt::core;

namespace {

namespace fs = std::filesystem;

// Lowercase hex of the 32 byte digest, so 64 characters, the form in which the service reports its
// own digests.
std::string sha256Of(const std::string& data) {
  unsigned char md[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), md);
  return hexLower(md, sizeof md);
}

// Reads in binary so that the bytes compare exactly. A missing file gives an empty string and not
// an error, so comparing with a package that has content also proves that the file exists.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(OTAFiles, NamesVersionsAndOrder) {
  // The names below are spelled with this product code. Under another code they would all fail, so
  // the test stops here first.
  ASSERT_EQ(GetProductCode(), "vantrel");
  // Only the last path component is judged, after either kind of slash. It needs the product code
  // in lowercase, a version of three numbers and the zip ending, with .part as the one extra
  // suffix permitted.
  struct Case {
    const char* name;
    bool allowed;
  } cases[] = {
      {"vantrel-3.48.0.zip", true},
      {"vantrel-3.48.0.zip.part", true},
      {"vantrel-03.048.0.zip", true},
      {"a/b/vantrel-3.48.0.zip", true},
      {"a\\b\\vantrel-3.48.0.zip", true},
      {"../vantrel-3.48.0.zip", true},
      {"vantrel-3.48.zip", false},
      {"vantrel-3.48.0-beta.zip", false},
      {"Vantrel-3.48.0.zip", false},
      {"vantrel-3.48.0.ZIP", false},
      {"other-3.48.0.zip", false},
      {"vantrel-3.48.0.zip.tmp", false},
      {"config.json", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(otaAllowedBasename(c.name), c.allowed) << c.name;
  // The directory part of the name is thrown away before joining, so the result stays directly
  // under the given root.
  EXPECT_EQ(*otaSafeJoin("/srv/site", "../vantrel-3.48.0.zip"), "/srv/site/vantrel-3.48.0.zip");
  EXPECT_EQ(otaSafeJoin("/srv/site", "config.json").error().message, "invalid argument");
  EXPECT_EQ(parseOTAVersionFromName("vantrel-3.48.0.zip.part"), "3.48.0");
  EXPECT_EQ(parseOTAVersionFromName("other-3.48.0.zip"), "");

  // Parts compare as numbers, so 10 is above 9. A leading v, leading zeros and a suffix such as
  // -rc1 make no difference, and a missing or empty part counts as 0: "1..2" equals "1.0.2".
  struct Order {
    const char *a, *b;
    int want;
  } orders[] = {{"3.10.0", "3.9.9", 1},      {"v3.10.0", "3.9.9", 1},  {"3.48", "3.48.0", 0},
                {"3.48.0-rc1", "3.48.0", 0}, {"03.48.0", "3.48.0", 0}, {"", "0", 0},
                {"1..2", "1.0.2", 0},        {"3.47.5", "3.48.0", -1}};
  for (const auto& o : orders) EXPECT_EQ(otaSemVerCompare(o.a, o.b), o.want) << o.a << " vs " << o.b;
}

TEST(OTAFiles, ListingAndDigests) {
  test::ScopedWorkdir dir;
  dir.write("vantrel-3.47.0.zip", "old");
  dir.write("vantrel-3.48.0.zip.part", "half");
  dir.write("vantrel-3.48.0.zip", "new package");
  dir.write("notes.txt", "x");
  fs::create_directory("vantrel-3.49.0.zip");  // a directory named like a package is not listed
  // The files were written into the scoped working directory, which is the current one, so the
  // scan of "." sees just these entries.
  auto rows = scanOTAFiles(".");
  ASSERT_TRUE(rows);
  std::vector<std::string> names;
  for (const auto& r : *rows) names.push_back(r.filename);
  // Newest version first, and within one version the finished file comes before its partial one.
  // The text file and the directory are absent.
  EXPECT_EQ(names, (std::vector<std::string>{"vantrel-3.48.0.zip", "vantrel-3.48.0.zip.part", "vantrel-3.47.0.zip"}));
  EXPECT_TRUE((*rows)[1].isPartial);
  EXPECT_EQ((*rows)[1].version, "3.48.0");

  std::string digest = sha256Of("new package");
  std::string upper = upperAscii(digest);
  // The expected digest may be in uppercase; the one returned is computed from the file and is
  // lowercase.
  EXPECT_EQ(verifyOTAFileSHA256("vantrel-3.48.0.zip", upper), std::make_pair(true, digest));
  // Drops one digit: 63 characters that otherwise agree are no match.
  EXPECT_FALSE(verifyOTAFileSHA256("vantrel-3.48.0.zip", digest.substr(1)).first);
  // A file that cannot be read reports an empty digest instead of an error.
  EXPECT_EQ(verifyOTAFileSHA256("missing.zip", ""), std::make_pair(false, std::string()));
}

// Gives each test its own working directory and local hub, and makes sure that no download job
// outlives them.
class OTAHubTest : public ::testing::Test {
 protected:
  // The configuration is loaded first, since the service takes the hub's address from it. Download
  // state is held outside the fixture, so it is reset for each test, and the retry pause shrinks
  // to units of 20 ms to keep the retry test short.
  void SetUp() override {
    dir_.write("config.json", R"({"app":{"official_hub_url":")" + hub_.baseURL() + R"("}})");
    ASSERT_TRUE(LoadConfig((dir_.root() / "config.json").string()));
    ResetOTAStateForTesting();
    SetOTARetryPauseUnitForTesting(std::chrono::milliseconds(20));
  }
  // Cancels and then waits, because a job still running would go on using the hub and directory
  // that are destroyed next. The size limit returns to 4 GiB, as one test lowers it for the whole
  // process.
  void TearDown() override {
    CancelOTADownload();
    waitForOTAJob();
    SetOTAMaxPackageBytesForTesting(std::uint64_t{4} << 30);
  }

  // The hub's version reply naming this package, served at /files/<name>.
  void offer(const std::string& package, const std::string& name = "vantrel-3.48.0.zip", std::int64_t size = -1,
             std::string digest = "", bool ranges = true) {
    // An empty digest stands for the true one, so a mismatch has to be asked for with an explicit
    // value.
    if (digest.empty()) digest = sha256Of(package);
    // Only a negative size is replaced by the real one. A size of 0 is passed on as it is and
    // plays the hub that names no size.
    if (size < 0) size = static_cast<std::int64_t>(package.size());
    hub_.set(
        "/api/v1/version",
        {.body = test::hubEnvelope(R"({"latest":"3.48.0","has_update":true,"package_url":")" + hub_.baseURL() +
                                   "/files/" + name + R"(","package_filename":")" + name + R"(","package_sha256":")" +
                                   digest + R"(","package_size":)" + std::to_string(size) + "}")});
    // Must use the same path that the version reply names, or the download would not find the
    // package.
    hub_.set("/files/" + name,
             {.status = 200, .body = package, .contentType = "application/zip", .acceptRanges = ranges});
  }

  // Runs one download to its end and returns the final status. A refusal fails the test; its
  // message is read only in that case, because the macro evaluates the streamed part on failure
  // alone.
  OTADownloadStatus run(bool overwrite = false) {
    auto refusal = StartOTADownload(test::testCall(), *places_, GetConfig(), false, overwrite);
    EXPECT_FALSE(refusal) << refusal->message;
    waitForOTAJob();
    return otaStatusSnapshot();
  }

  // Declared first and so destroyed last, after the hub and the call places.
  test::ScopedWorkdir dir_;
  test::FakeHubServer hub_;
  std::shared_ptr<OutsideCallPlaces> places_ = OutsideCallPlaces::make();
};

TEST_F(OTAHubTest, DescriptorChecks) {
  // The version, edition, product and release are written out here, so this line has to change
  // together with them.
  EXPECT_EQ(hubVersionAPIURL(GetConfig().get()),
            hub_.baseURL() + "/api/v1/version?current=3.47.5&edition=free&product=vantrel&release=20261118");
  std::string url = hub_.baseURL() + "/files/vantrel-3.48.0.zip";
  // Has the right length and only hex digits, which is all the descriptor needs; no package is
  // fetched in this test. Uppercase is used so that the lowering can be checked below.
  std::string sha(64, 'A');
  auto data = [&](const std::string& members) {
    return test::FakeHubServer::Reply{.body = test::hubEnvelope("{" + members + "}")};
  };
  // The replies also fix the order of the checks. With product and edition both wrong, the product
  // is reported. The edition case lacks a digest and still gets the edition message, so that check
  // comes before the digest's. Its product in capitals shows that letter case is ignored there.
  struct Case {
    const char* name;
    test::FakeHubServer::Reply reply;
    std::string error;
  } cases[] = {
      {"status", {.status = 500, .body = "{}"}, "版本接口返回 500"},
      {"not json", {.body = "nope"}, "版本接口响应无效"},
      {"success false", {.body = R"({"success":false,"data":{}})"}, "版本接口响应无效"},
      {"data null", {.body = R"({"Success":true,"data":null})"}, "版本接口响应无效"},
      {"no url", data(R"("latest":"3.48.0","package_sha256":")" + sha + "\""), "当前型号暂无可用升级包"},
      {"product first", data(R"("package_url":")" + url + R"(","package_product":"other","package_edition":"pro")"),
       "升级包产品型号不匹配"},
      {"edition", data(R"("package_url":")" + url + R"(","package_product":"VANTREL","package_edition":"Pro")"),
       "升级包功能档不匹配"},
      {"short digest", data(R"("package_url":")" + url + R"(","package_sha256":")" + sha.substr(1) + "\""),
       "官方未提供有效的 SHA256"},
      {"dir url", data(R"("package_url":")" + hub_.baseURL() + R"(/files/","package_sha256":")" + sha + "\""),
       "升级包文件名与本机型号不符"},
      {"private url", data(R"("package_url":"http://10.0.0.9/vantrel-3.48.0.zip","package_sha256":")" + sha + "\""),
       "升级包下载地址无效（须为公网 http/https，禁止内网地址）"},
  };
  for (const auto& c : cases) {
    hub_.set("/api/v1/version", c.reply);
    auto got = fetchHubOTAPackage(test::testCall(), GetConfig().get(), false);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().message, c.error) << c.name;
  }
  // The URL carries a query and the file name a mixed path, written as an escaped backslash in the
  // JSON; the name that counts is the last component alone.
  hub_.set("/api/v1/version",
           data(R"("package_url":")" + url + R"(?sig=1","package_filename":"a\\b/vantrel-3.48.0.zip",)" +
                R"("package_sha256":")" + sha + R"(","package_size":"12")"));
  auto got = fetchHubOTAPackage(test::testCall(), GetConfig().get(), false);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->Filename, "vantrel-3.48.0.zip");
  EXPECT_EQ(got->SHA256, std::string(64, 'a'));
  EXPECT_EQ(got->Size, 0);  // a size sent as text counts as none

  // A hub out of reach: the text, a full-width colon and the transport's own words after them
  // (which carry the time the attempt took, so they are not compared with another attempt's).
  dir_.write("config.json", R"({"app":{"official_hub_url":"http://127.0.0.1:1"}})");
  // Nothing is expected to listen on this port, so the connection itself fails and no HTTP status
  // is involved.
  ASSERT_TRUE(LoadConfig((dir_.root() / "config.json").string()));
  auto down = fetchHubOTAPackage(test::testCall(), GetConfig().get(), false);
  ASSERT_FALSE(down);
  const std::string_view text = down.error().message;
  constexpr std::string_view kOwn = "无法连接官方主站：";
  ASSERT_TRUE(text.starts_with(kOwn)) << text;
  const std::string_view transport = text.substr(kOwn.size());
  EXPECT_FALSE(transport.empty()) << "the transport's words follow";
  // The service's own words may stand only once, in front, and not be wrapped a second time around
  // the transport's message.
  EXPECT_EQ(transport.find("无法连接官方主站"), std::string_view::npos) << text;
}

TEST_F(OTAHubTest, DownloadsVerifiesAndRefusesAPresentVersion) {
  std::string package(300000, 'p');
  offer(package);
  auto s = run();
  EXPECT_EQ(s.state, "done") << s.error;
  EXPECT_EQ(s.percent, 100);
  EXPECT_EQ(s.received, 300000);
  EXPECT_EQ(readFile("vantrel-3.48.0.zip"), package);
  // The partial file has become the package; a leftover would look like a transfer that can be
  // resumed.
  EXPECT_FALSE(fs::exists("vantrel-3.48.0.zip.part"));

  // The refusal comes from the start call itself, before any job runs, and names the file in the
  // way so that a caller can offer to overwrite it.
  auto refusal = StartOTADownload(test::testCall(), *places_, GetConfig(), false, false);
  ASSERT_TRUE(refusal);
  EXPECT_TRUE(refusal->packageExists);
  EXPECT_EQ(refusal->message, "3.48.0 版本已存在");
  EXPECT_EQ(refusal->existingFile, "vantrel-3.48.0.zip");
  EXPECT_EQ(run(true).state, "done");  // overwrite replaces it

  // With no job running, dismissing clears the whole status, file name included.
  DismissOTADownloadStatus();
  EXPECT_EQ(otaStatusSnapshot().state, "idle");
  EXPECT_EQ(otaStatusSnapshot().filename, "");
}

TEST_F(OTAHubTest, ResumesFromThePartialFile) {
  std::string package;
  // Changing digits rather than one repeated letter, so that most pieces joined at a wrong offset
  // would alter the content.
  for (int i = 0; i < 20000; ++i) package += std::to_string(i % 10);
  offer(package);
  dir_.write("vantrel-3.48.0.zip.part", package.substr(0, 7000));
  auto s = run();
  EXPECT_EQ(s.state, "done") << s.error;
  EXPECT_EQ(readFile("vantrel-3.48.0.zip"), package);
  // The last request asks only for what is missing: 13,000 of the 20,000 bytes.
  EXPECT_EQ(hub_.ranges().back(), "bytes=7000-");

  // A source without ranges restarts the file from byte 0 and says so.
  fs::remove("vantrel-3.48.0.zip");
  offer(package, "vantrel-3.48.0.zip", -1, "", /*ranges=*/false);
  dir_.write("vantrel-3.48.0.zip.part", package.substr(0, 5000));
  s = run();
  EXPECT_EQ(s.state, "done") << s.error;
  // Equal content proves the restart. Had the full reply been appended to the 5,000 old bytes, the
  // file would hold 25,000.
  EXPECT_EQ(readFile("vantrel-3.48.0.zip"), package);
}

// A partial file that already holds everything is never stuck: with no size from the hub the
// resume is answered 416 for exactly its size, which counts as complete.
TEST_F(OTAHubTest, CompletePartialFileIsVerified) {
  std::string package(4096, 'c');
  // Size 0 keeps the job from seeing by comparison that the partial file is complete, so it has to
  // ask the hub.
  offer(package, "vantrel-3.48.0.zip", 0);
  dir_.write("vantrel-3.48.0.zip.part", package);
  auto s = run();
  EXPECT_EQ(s.state, "done") << s.error;
  EXPECT_EQ(hub_.ranges().back(), "bytes=4096-");
  EXPECT_EQ(readFile("vantrel-3.48.0.zip"), package);
}

TEST_F(OTAHubTest, FailuresRetriesAndDigests) {
  std::string package(10000, 'r');
  offer(package);
  // Replaces the reply that offer set for the package, while the version reply stays in place.
  hub_.set("/files/vantrel-3.48.0.zip", {.status = 200, .body = package, .acceptRanges = true, .failFirst = 3});
  auto s = run();
  EXPECT_EQ(s.state, "done") << s.error;  // three 503s, then success

  fs::remove("vantrel-3.48.0.zip");
  hub_.set("/files/vantrel-3.48.0.zip", {.status = 404, .body = "gone"});
  // A 404 ends the job with an error that carries the status, unlike the 503 answers above, which
  // are tried again.
  s = run();
  EXPECT_EQ(s.state, "error");
  EXPECT_EQ(s.error, "下载失败 HTTP 404");

  // This digest is well formed, so it passes the descriptor check and fails only once the whole
  // package has been received and hashed.
  offer(package, "vantrel-3.48.0.zip", -1, std::string(64, 'b'));
  s = run();
  EXPECT_EQ(s.state, "error");
  EXPECT_EQ(s.error, "SHA256 校验失败");
  EXPECT_FALSE(fs::exists("vantrel-3.48.0.zip.part"));  // the next start begins afresh

  // Half the package's 10,000 bytes.
  SetOTAMaxPackageBytesForTesting(5000);
  offer(package);
  s = run();
  EXPECT_EQ(s.state, "error");
  EXPECT_EQ(s.error, "升级包过大");
}

// A download that fails on a full disk deletes its partial file and gives up at once, instead of
// keeping it (and the disk full) for a resume. The disk is a 128 KiB tmpfs holding the project
// root where the test may mount one; elsewhere the stand-in is a partial file that is a link to
// /dev/full, on which every write fails with ENOSPC as on a full disk.
TEST_F(OTAHubTest, AFullDiskLeavesNoPartialFile) {
  // 512 KiB, four times what the small disk can hold, so the write must fail part way.
  offer(std::string(512 << 10, 'p'));
  const fs::path part = "vantrel-3.48.0.zip.part";
  test::SmallDisk disk(dir_.root() / "disk", 128 << 10);
  if (disk.mounted()) {
    const std::uint64_t emptyDisk = disk.freeBytes();
    // The job writes relative to the current directory, so this puts its partial file on the small
    // disk.
    fs::current_path(dir_.root() / "disk");
    OTADownloadStatus status = run();
    // Goes back before any check, so that the rest of the test and its cleanup do not run from
    // inside the mount.
    fs::current_path(dir_.root());
    EXPECT_EQ(status.state, "error");
    EXPECT_TRUE(status.error.starts_with("磁盘空间不足")) << status.error;
    EXPECT_FALSE(fs::exists(dir_.root() / "disk" / part));
    // Allows 16 KiB for the small status file that remains on the disk; a partial file left behind
    // would take far more.
    EXPECT_GE(disk.freeBytes() + (16 << 10), emptyDisk) << "the disk is free again (but for the status mirror)";
  } else {
    fs::create_symlink("/dev/full", part);
    OTADownloadStatus status = run();
    EXPECT_EQ(status.state, "error");
    EXPECT_TRUE(status.error.starts_with("磁盘空间不足")) << status.error;
    // Looks at the link itself. A plain exists on the path would follow it to the device, which is
    // there whether or not the link was removed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(part))) << "the partial file is gone";
  }
  // One request for the version and one for the package.
  EXPECT_EQ(hub_.requests().size(), 2u) << "no retry that would fill the disk again";
}

TEST_F(OTAHubTest, CancelPausesAndARestartShowsPaused) {
  std::string package(50000, 'x');
  offer(package);
  // The package is held until the cancel: the download runs all the while.
  hub_.set("/files/vantrel-3.48.0.zip", {.status = 200, .body = package, .held = true, .acceptRanges = true});
  // The job cannot finish while the reply is held, so the next lines see it running without any
  // race on time.
  ASSERT_FALSE(StartOTADownload(test::testCall(), *places_, GetConfig(), false, false));
  EXPECT_EQ(StartOTADownload(test::testCall(), *places_, GetConfig(), false, false)->message, "已有下载任务进行中");
  DismissOTADownloadStatus();  // refused while running
  EXPECT_EQ(otaStatusSnapshot().state, "running");
  CancelOTADownload();
  // The state is paused as soon as the cancel returns, although the transfer is still held by the
  // hub.
  EXPECT_EQ(otaStatusSnapshot().state, "paused");
  EXPECT_EQ(otaStatusSnapshot().error, "已取消");
  // Releasing the reply lets the job come to its end, and only then can the wait return.
  hub_.release();
  waitForOTAJob();
  EXPECT_EQ(otaStatusSnapshot().state, "paused");  // the cancelled job's late reports change nothing

  // A process that restarts during a transfer shows it paused.
  std::ofstream("cache/ota-download.json", std::ios::trunc)
      << R"({"state":"running","filename":"vantrel-3.48.0.zip","received":123,"total":50000,"percent":0,"speed_bps":9,"updated_at":1})";
  // Plays the restart: the state in memory is dropped, and the next snapshot is taken from the
  // file just written, where running turns into paused because no job exists any more. The
  // received count is carried over.
  ResetOTAStateForTesting();
  auto s = otaStatusSnapshot();
  EXPECT_EQ(s.state, "paused");
  EXPECT_EQ(s.error, "进程重启后请继续下载");
  EXPECT_EQ(s.received, 123);
}

}  // namespace
}  // namespace vt::services

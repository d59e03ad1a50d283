#include "platform/net/file_download.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "support/fake_hub_server.h"
#include "support/scoped_workdir.h"
#include "support/test_call.h"

namespace vt::net {
namespace {

using Failure = FileDownloadError;

std::string fileText(const std::string& path) {
  std::ostringstream out;
  out << std::ifstream(path, std::ios::binary).rdbuf();
  return out.str();
}

class FileDownloadTest : public ::testing::Test {
 protected:
  FileDownload request(const std::string& path) {
    return FileDownload{
        .context = test::testCall(), .url = hub.baseURL() + path, .path = "file.part", .maxBytes = 1 << 20};
  }
  test::ScopedWorkdir dir;
  test::FakeHubServer hub;
};

TEST_F(FileDownloadTest, FollowsRedirectsAskingForEveryHop) {
  hub.set("/start", {.status = 302, .location = "/final"});
  hub.set("/final", {.body = "package bytes", .contentType = "application/octet-stream"});
  std::vector<std::string> hops;
  long startedStatus = 0;
  int64_t startedLength = 0;
  FileDownload r = request("/start");
  r.urlAllowed = [&](const std::string& url) {
    hops.push_back(url);
    return true;
  };
  r.started = [&](long status, int64_t length) {
    startedStatus = status;
    startedLength = length;
  };
  auto got = downloadFile(r);
  ASSERT_TRUE(got) << got.error().detail;
  EXPECT_EQ(hops, (std::vector<std::string>{hub.baseURL() + "/start", hub.baseURL() + "/final"}));
  EXPECT_EQ(got->fileBytes, 13u);
  EXPECT_EQ(got->sha256, "2e547448dcd0f2fcd9dbc386d33f1553369883451898177559bcf3e3b1083d16");
  EXPECT_EQ(fileText("file.part"), "package bytes");
  EXPECT_EQ(startedStatus, 200);
  EXPECT_EQ(startedLength, 13);
}

TEST_F(FileDownloadTest, AFullDiskIsAFileFailureNamingTheSystemError) {
  hub.set("/big", {.body = std::string(256 << 10, 'z'), .contentType = "application/octet-stream"});
  FileDownload r = request("/big");
  r.path = "/dev/full";  // every write fails as on a full disk
  auto got = downloadFile(r);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, Failure::kFile) << got.error().detail;
  EXPECT_EQ(got.error().systemError, ENOSPC) << got.error().detail;
}

TEST_F(FileDownloadTest, RefusedHopsAddressesStatusesAndSizes) {
  hub.set("/start", {.status = 302, .location = "/final"});
  hub.set("/final", {.body = "package bytes"});

  FileDownload refusedHop = request("/start");
  refusedHop.urlAllowed = [](const std::string& url) { return !url.ends_with("/final"); };
  auto hop = downloadFile(refusedHop);
  ASSERT_FALSE(hop);
  EXPECT_EQ(hop.error().kind, Failure::kRefusedURL);
  EXPECT_EQ(hop.error().detail, hub.baseURL() + "/final");

  FileDownload refusedAddress = request("/final");
  std::string askedFor;
  refusedAddress.addressAllowed = [&](const std::string& url, const sockaddr& address) {
    askedFor = url;
    return address.sa_family != AF_INET;
  };
  auto address = downloadFile(refusedAddress);
  ASSERT_FALSE(address);
  EXPECT_EQ(address.error().kind, Failure::kTransport);
  EXPECT_EQ(askedFor, hub.baseURL() + "/final");

  auto missing = downloadFile(request("/none"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, Failure::kHttpStatus);
  EXPECT_EQ(missing.error().status, 404);

  FileDownload small = request("/final");
  small.maxBytes = 12;
  auto tooLarge = downloadFile(small);
  ASSERT_FALSE(tooLarge);
  EXPECT_EQ(tooLarge.error().kind, Failure::kTooLarge);
}

TEST_F(FileDownloadTest, ResumesFromTheOffsetOrRestartsWhenTheRangeIsIgnored) {
  hub.set("/ranged", {.body = "0123456789", .acceptRanges = true});
  hub.set("/whole", {.body = "0123456789"});
  for (const char* path : {"/ranged", "/whole"}) {
    std::ofstream("file.part", std::ios::binary) << "01234xx";  // held bytes past the offset go
    bool restarted = false;
    FileDownload r = request(path);
    r.offset = 5;
    r.rangeIgnored = [&] { restarted = true; };
    auto got = downloadFile(r);
    ASSERT_TRUE(got) << path << ": " << got.error().detail;
    EXPECT_EQ(fileText("file.part"), "0123456789") << path;
    EXPECT_EQ(got->fileBytes, 10u) << path;
    EXPECT_EQ(restarted, std::string(path) == "/whole") << path;
    EXPECT_EQ(got->sha256, restarted ? "84d89877f0d4041efb6bf91a16f0248f2fd573e6af05c19f96bedb9f882f7882"
                                     : "f76043a74ec33b6aefbb289050faf7aa8d482095477397e3e63345125d49f527")
        << path;
  }
  EXPECT_EQ(hub.ranges(), (std::vector<std::string>{"bytes=5-", "bytes=5-"}));
}

}  // namespace
}  // namespace vt::net

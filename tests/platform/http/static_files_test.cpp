/*
 * Checks how the static file handler turns a request into a status, headers and a file path with
 * an offset and a length. The fixture builds a directory tree with fixed modification times before
 * each of its tests, and get() passes a hand-made Request straight to the handler, with no server
 * between them. Tables of cases then cover file types, refused paths, conditional headers and byte
 * ranges. The last test calls serveFile on a single path, without the fixture.
 */
#include "platform/http/static_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/http/http_date.h"

namespace vt::http {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kModTime = 1700000000;  // Tue, 14 Nov 2023 22:13:20 GMT

class StaticFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side apart; remove_all clears what an
    // earlier run with the same id may have left.
    base_ = fs::temp_directory_path() / ("vt_static_" + std::to_string(::getpid()));
    fs::remove_all(base_);
    fs::create_directories(base_ / "root/img");
    write("root/site.css", "body{color:red}");
    // This file and the next have no extension, so the types expected of them can only come from
    // their content.
    write("root/page", "<!DOCTYPE html><p>hi</p>");
    // The length is given because the first byte is zero: read as a C string, the literal would be
    // empty.
    write("root/blob", std::string("\x00\x01\x02\x03", 4));
    write("root/digits.txt", "0123456789");
    write("root/empty.txt", "");
    write("root/img/logo.png", "\x89PNG\r\n\x1a\n");
    write("root/index.html", "<html>");
    // This lies beside the root, so a path that climbs out would find a real file, and a 404 for
    // it means a refusal.
    write("secret.txt", "outside the root");
    handler_ = fileServer("/static/", (base_ / "root").string());
  }
  void TearDown() override { fs::remove_all(base_); }

  void write(const std::string& rel, const std::string& content) {
    fs::path p = base_ / rel;
    std::ofstream(p, std::ios::binary) << content;
    // Sets access and modification time with no fraction, since HTTP dates carry whole seconds.
    // The stream above is a temporary, closed at the end of its statement; a write after this
    // point would move the time again.
    timespec times[2] = {{kModTime, 0}, {kModTime, 0}};
    ::utimensat(AT_FDCWD, p.c_str(), times, 0);
  }

  // Nothing cleans the path on the way, so the handler itself must deal with the ".." in it.
  Response get(const std::string& method, const std::string& path,
               const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    Request req;
    req.method = method;
    req.path = path;
    req.rawPath = path;
    for (const auto& [k, v] : headers) req.headers.add(k, v);
    Response res;
    handler_(req, res);
    return res;
  }

  fs::path base_;
  Handler handler_;
};

TEST_F(StaticFiles, ServesFilesWithTypeAndLength) {
  struct Case {
    std::string path, wantType;
    uint64_t wantLength;
  };
  const Case cases[] = {
      {"/static/site.css", "text/css; charset=utf-8", 15},   {"/static/page", "text/html; charset=utf-8", 24},
      {"/static/blob", "application/octet-stream", 4},       {"/static/img/logo.png", "image/png", 8},
      {"/static/index.html", "text/html; charset=utf-8", 6}, {"/static/img/../site.css", "text/css; charset=utf-8", 15},
  };
  for (const auto& c : cases) {
    Response res = get("GET", c.path);
    EXPECT_EQ(res.status, 200) << c.path;
    EXPECT_EQ(res.headers.get("Content-Type"), c.wantType) << c.path;
    EXPECT_EQ(res.headers.get("Last-Modified"), "Tue, 14 Nov 2023 22:13:20 GMT");
    EXPECT_EQ(res.headers.get("Accept-Ranges"), "bytes");
    EXPECT_EQ(res.bodyFileOffset, 0u);
    EXPECT_EQ(res.bodyFileLength, c.wantLength) << c.path;
    // Compares from the last slash on: "/static/img/../site.css" must end in "/site.css", wherever
    // the temporary directory is.
    EXPECT_TRUE(res.bodyFile.ends_with(c.path.substr(c.path.rfind('/')))) << res.bodyFile;
  }
}

TEST_F(StaticFiles, NeverListsDirectoriesNorLeavesTheRoot) {
  // Directories, a missing file, climbs out of the root, a file name with a trailing slash and a
  // foreign prefix must all get the same 404.
  const std::string paths[] = {"/static/",           "/static/img",           "/static/img/",
                               "/static/missing.js", "/static/../secret.txt", "/static/img/../../secret.txt",
                               "/static/site.css/",  "/other/site.css"};
  for (const auto& path : paths) {
    Response res = get("GET", path);
    EXPECT_EQ(res.status, 404) << path;
    EXPECT_EQ(res.body, "404 page not found\n") << path;
    EXPECT_TRUE(res.bodyFile.empty()) << path;
  }
}

TEST_F(StaticFiles, AnswersConditionalRequests) {
  const std::string before = formatHttpDate(kModTime - 1);
  const std::string same = formatHttpDate(kModTime);
  struct Case {
    std::string method, header, value;
    int wantStatus;
  };
  // The file counts as modified only if it is newer than the date: one second earlier gives 200,
  // the same second 304. POST ignores If-Modified-Since but still honours If-Unmodified-Since, and
  // an unreadable date is ignored.
  const Case cases[] = {
      {"GET", "If-Modified-Since", same, 304},
      {"HEAD", "If-Modified-Since", formatHttpDate(kModTime + 100), 304},
      {"GET", "If-Modified-Since", before, 200},
      {"GET", "If-Modified-Since", "not a date", 200},
      {"POST", "If-Modified-Since", same, 200},
      {"GET", "If-Unmodified-Since", before, 412},
      {"POST", "If-Unmodified-Since", before, 412},
      {"GET", "If-Unmodified-Since", same, 200},
      {"GET", "If-None-Match", "*", 304},
      {"GET", "If-Match", "\"abc\"", 412},
      {"GET", "If-Match", "*", 200},
  };
  for (const auto& c : cases) {
    Response res = get(c.method, "/static/site.css", {{c.header, c.value}});
    EXPECT_EQ(res.status, c.wantStatus) << c.method << " " << c.header << ": " << c.value;
    if (c.wantStatus == 304) {
      EXPECT_FALSE(res.headers.has("Content-Type"));
      EXPECT_EQ(res.headers.get("Last-Modified"), same);
    }
    if (c.wantStatus != 200) {
      EXPECT_TRUE(res.bodyFile.empty());
    }
  }
}

TEST_F(StaticFiles, AnswersSingleRanges) {
  struct Case {
    std::string range, ifRange;
    int wantStatus;
    uint64_t wantOffset, wantLength;
    std::string wantContentRange;
  };
  const std::string modified = formatHttpDate(kModTime);
  // The file has 10 bytes, at 0 to 9, and both ends of a range count: 2-5 is 5 - 2 + 1 = 4 bytes.
  // A suffix of 3 starts at 10 - 3 = 7, and one of 30 is cut to the whole file, still as 206.
  // Several ranges, or an If-Range that doesn't match, give the whole file with 200.
  const Case cases[] = {
      {"bytes=2-5", "", 206, 2, 4, "bytes 2-5/10"},
      {"bytes=7-", "", 206, 7, 3, "bytes 7-9/10"},
      {"bytes=-3", "", 206, 7, 3, "bytes 7-9/10"},
      {"bytes=-30", "", 206, 0, 10, "bytes 0-9/10"},
      {"bytes=5-100", "", 206, 5, 5, "bytes 5-9/10"},
      {"bytes=0-1,4-5", "", 200, 0, 10, ""},
      {"bytes=2-5", modified, 206, 2, 4, "bytes 2-5/10"},
      {"bytes=2-5", formatHttpDate(kModTime - 60), 200, 0, 10, ""},
      {"bytes=2-5", "\"etag\"", 200, 0, 10, ""},
      {"bytes=10-", "", 416, 0, 0, "bytes */10"},
      {"bytes=5-2", "", 416, 0, 0, ""},
      {"items=1-2", "", 416, 0, 0, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> headers = {{"Range", c.range}};
    if (!c.ifRange.empty()) headers.emplace_back("If-Range", c.ifRange);
    Response res = get("GET", "/static/digits.txt", headers);
    EXPECT_EQ(res.status, c.wantStatus) << c.range << " " << c.ifRange;
    EXPECT_EQ(res.headers.get("Content-Range"), c.wantContentRange) << c.range;
    // The offset and length in the 416 rows are not compared, as there is no file to send.
    if (c.wantStatus == 416) {
      EXPECT_TRUE(res.bodyFile.empty());
      continue;
    }
    EXPECT_EQ(res.bodyFileOffset, c.wantOffset) << c.range;
    EXPECT_EQ(res.bodyFileLength, c.wantLength) << c.range;
  }
  // An empty file ignores ranges rather than refusing them.
  Response empty = get("GET", "/static/empty.txt", {{"Range", "bytes=0-"}});
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.bodyFileLength, 0u);
}

TEST(ServeFile, ServesOneNamedFile) {
  fs::path p = fs::temp_directory_path() / ("vt_favicon_" + std::to_string(::getpid()) + ".ico");
  std::ofstream(p, std::ios::binary) << std::string("\0\0\1\0icon", 8);
  // The path stays unset: the file served is chosen by the argument alone. HEAD must still report
  // the full length of 8.
  Request req;
  req.method = "HEAD";
  Response res;
  serveFile(req, res, p.string());
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.headers.get("Content-Type"), "image/vnd.microsoft.icon");
  EXPECT_EQ(res.bodyFileLength, 8u);
  fs::remove(p);
  Response missing;
  serveFile(req, missing, p.string());
  EXPECT_EQ(missing.status, 404);
}

}  // namespace
}  // namespace vt::http

/*
 * Tests compressReplies, which wraps a Handler and compresses its reply in the coding chosen from
 * Accept-Encoding. serve calls the handler directly with a hand-built Request, and decoded undoes
 * the coding the reply names, so tests compare the text a client would see. Replies made in memory
 * come first. The CompressedFiles tests then put fileServer inside the wrapper, where the
 * compressed copy of a file travels in sharedBody and is reused by later requests while the file
 * is unchanged and the budget allows.
 */
#include "platform/http/compression.h"

#include <brotli/decode.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

#include "platform/http/static_files.h"

namespace vt::http {
namespace {

namespace fs = std::filesystem;

std::string gunzip(std::string_view data) {
  z_stream zs{};
  // Adding 16 to the 15 window bits makes zlib expect a gzip header and trailer. The checks are
  // EXPECT because ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(inflateInit2(&zs, 15 + 16), Z_OK);
  std::string out(data.size() * 1000 + (1 << 20), '\0');  // ample for these repetitive texts
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  // With Z_FINISH the whole text must fit into out in this one call. Z_STREAM_END also means that
  // the trailer's checksum and length matched.
  EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  inflateEnd(&zs);
  return out;
}

std::string unbrotli(std::string_view data) {
  std::string out(data.size() * 1000 + (1 << 20), '\0');  // ample for these repetitive texts
  // Goes in as the room in out and comes back as the number of bytes decoded.
  std::size_t size = out.size();
  EXPECT_EQ(BrotliDecoderDecompress(data.size(), reinterpret_cast<const uint8_t*>(data.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())),
            BROTLI_DECODER_RESULT_SUCCESS);
  out.resize(size);
  return out;
}

std::string decoded(const Response& res) {
  const std::string coding = res.headers.get("Content-Encoding");
  const std::string_view body = res.bodyInMemory();
  if (coding == "br") return unbrotli(body);
  if (coding == "gzip") return gunzip(body);
  // A missing or unknown coding returns the bytes as sent, so a compressed body without its header
  // fails the comparison.
  return std::string(body);
}

// Text that compresses well and is long enough to be worth it.
std::string pageText(std::size_t lines) {
  std::string out = "<!DOCTYPE html><title>t</title>";
  for (std::size_t i = 0; i < lines; ++i) out += "<p class=\"row\">line " + std::to_string(i) + " of the page</p>\n";
  return out;
}

TEST(Compression, PicksTheCodingTheClientWeighsHighest) {
  struct Case {
    std::string header;
    Coding want;
  };
  const Case cases[] = {
      {"", Coding::Identity},
      {"gzip", Coding::Gzip},
      {"x-gzip", Coding::Gzip},
      {"GZIP", Coding::Gzip},
      {"br", Coding::Brotli},
      {"gzip, deflate, br", Coding::Brotli},  // a tie goes to brotli
      {"br;q=0.5, gzip", Coding::Gzip},
      {"br;q=0.8, gzip;q=0.4", Coding::Brotli},
      {"gzip;q=0, br;q=0", Coding::Identity},
      {"identity", Coding::Identity},
      {"deflate", Coding::Identity},
      {"*", Coding::Brotli},
      {"br;q=0, *", Coding::Gzip},  // "*" stands only for the codings left unnamed
      {"*;q=0", Coding::Identity},
      {" gzip ; q=0.3 , br ; q=0.2 ", Coding::Gzip},
  };
  // A coding without q weighs 1, so gzip beats br;q=0.5, and q=0 refuses a coding outright. In
  // "br;q=0, *" the star cannot bring brotli back, which leaves gzip.
  for (const Case& c : cases) EXPECT_EQ(pickCoding(c.header), c.want) << "Accept-Encoding: " << c.header;
}

TEST(Compression, KnowsWhichTypesAreText) {
  // Parameters and letter case do not matter, and the top-level type does not decide:
  // image/svg+xml counts as text, image/png does not.
  for (const char* type : {"text/html; charset=utf-8", "text/css; charset=utf-8", "text/javascript; charset=utf-8",
                           "application/json", "application/json; charset=utf-8", "image/svg+xml",
                           "application/manifest+json", "application/xml", "TEXT/PLAIN"}) {
    EXPECT_TRUE(compressibleType(type)) << type;
  }
  for (const char* type : {"image/png", "application/zip", "application/octet-stream", "video/mp4", "font/woff2", ""}) {
    EXPECT_FALSE(compressibleType(type)) << type;
  }
}

Response serve(const Handler& handler, const std::string& path, const std::string& acceptEncoding,
               const std::vector<std::pair<std::string, std::string>>& headers = {},
               const std::string& method = "GET") {
  Request req;
  req.method = method;
  req.path = path;
  req.rawPath = path;
  // An empty argument sends no Accept-Encoding header at all, rather than an empty one.
  if (!acceptEncoding.empty()) req.headers.add("Accept-Encoding", acceptEncoding);
  for (const auto& [k, v] : headers) req.headers.add(k, v);
  Response res;
  handler(req, res);
  return res;
}

TEST(Compression, CompressesTextBodiesInTheAcceptedCoding) {
  const std::string page = pageText(200);
  struct Case {
    std::string name, contentType, body, acceptEncoding;
    int status;
    std::string wantCoding;
    bool wantVary;
  };
  // Vary has to name Accept-Encoding wherever another client could get a compressed form, or a
  // cache might hand brotli to a client that cannot read it. The client without codings therefore
  // gets a plain body with the longer Vary, while the short body, the image and the 304 keep
  // "Cookie" alone.
  const Case cases[] = {
      {"page in brotli", "text/html; charset=utf-8", page, "gzip, deflate, br", 200, "br", true},
      {"page in gzip", "text/html; charset=utf-8", page, "gzip", 200, "gzip", true},
      {"JSON", "application/json", "{\"rows\":[" + std::string(3000, '1') + "]}", "br", 200, "br", true},
      {"the 404 page", "text/html; charset=utf-8", page, "br", 404, "br", true},
      {"client without codings", "text/html; charset=utf-8", page, "", 200, "", true},
      {"short body", "text/html; charset=utf-8", "<p>hi</p>", "br", 200, "", false},
      {"image", "image/png", std::string(4000, 'x'), "br", 200, "", false},
      {"not modified", "text/html; charset=utf-8", page, "br", 304, "", false},
  };
  for (const Case& c : cases) {
    Handler handler = compressReplies([&c](Request&, Response& res) {
      res.status = c.status;
      res.setHeader("Content-Type", c.contentType);
      // Set beforehand to show that the wrapper adds to an existing Vary instead of replacing it.
      res.setHeader("Vary", "Cookie");
      res.body = c.body;
    });
    Response res = serve(handler, "/", c.acceptEncoding);
    EXPECT_EQ(res.headers.get("Content-Encoding"), c.wantCoding) << c.name;
    EXPECT_EQ(res.headers.get("Vary"), c.wantVary ? "Cookie, Accept-Encoding" : "Cookie") << c.name;
    EXPECT_EQ(decoded(res), c.body) << c.name;
    if (!c.wantCoding.empty()) {
      // The 200-line page has 7921 bytes, so its compressed form must stay below 1980.
      EXPECT_LT(res.body.size(), c.body.size() / 4) << c.name;
    }
  }
}

// The client accepts only brotli, yet the handler's gzip goes out byte for byte: a body that
// already names its coding is neither recoded nor compressed twice.
TEST(Compression, LeavesAlreadyEncodedBodiesAlone) {
  const std::string packed = *compressText(pageText(100), Coding::Gzip, Effort::Quick);
  Handler handler = compressReplies([&](Request&, Response& res) {
    res.setHeader("Content-Type", "text/html; charset=utf-8");
    res.setHeader("Content-Encoding", "gzip");
    res.body = packed;
  });
  Response res = serve(handler, "/", "br");
  EXPECT_EQ(res.headers.get("Content-Encoding"), "gzip");
  EXPECT_EQ(res.body, packed);
}

// Serves a temporary directory through both handlers. GoogleTest creates a new fixture object for
// each test, so files and handler_ are set up afresh and tests may change them.
class CompressedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel runs apart; the removal that follows clears what an earlier
    // process with the same id may have left.
    root_ = fs::temp_directory_path() / ("vt_compress_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    write("site.css", css_);
    write("logo.png", std::string(5000, 'p'));
    handler_ = compressReplies(fileServer("/static/", root_.string()));
  }
  void TearDown() override { fs::remove_all(root_); }

  void write(const std::string& name, const std::string& content) {
    // The stream is a temporary and closes at the end of the statement, so the content is written
    // out before the next request reads the file.
    std::ofstream(root_ / name, std::ios::binary | std::ios::trunc) << content;
  }

  fs::path root_;
  // Filled when the fixture is constructed, hence before SetUp writes it to disk.
  std::string css_ = [] {
    std::string out;
    for (int i = 0; i < 400; ++i) out += ".rule-" + std::to_string(i) + " { color: #123456; margin: 0 auto; }\n";
    return out;
  }();
  Handler handler_;
};

TEST_F(CompressedFiles, CompressesAFileOnceAndSendsTheKeptCopy) {
  Response first = serve(handler_, "/static/site.css", "gzip, br");
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(first.headers.get("Content-Encoding"), "br");
  EXPECT_EQ(first.headers.get("Vary"), "Accept-Encoding");
  // Byte positions in the file mean nothing in the compressed copy, so ranges are not offered for
  // it.
  EXPECT_FALSE(first.headers.has("Accept-Ranges"));
  EXPECT_TRUE(first.bodyFile.empty());
  EXPECT_EQ(decoded(first), css_);

  Response second = serve(handler_, "/static/site.css", "br");
  ASSERT_TRUE(second.sharedBody);
  // first still holds its buffer, so equal pointers mean the same copy and not a reused address.
  EXPECT_EQ(second.sharedBody.get(), first.sharedBody.get()) << "the file was compressed again";

  // Copies belong to one coding: the brotli copy already kept must not reach a client that accepts
  // only gzip.
  Response gzip = serve(handler_, "/static/site.css", "gzip");
  EXPECT_EQ(gzip.headers.get("Content-Encoding"), "gzip");
  EXPECT_EQ(decoded(gzip), css_);

  // HEAD must describe the same body as GET, in coding and in size.
  Response head = serve(handler_, "/static/site.css", "br", {}, "HEAD");
  EXPECT_EQ(head.headers.get("Content-Encoding"), "br");
  EXPECT_EQ(head.bodyInMemory().size(), first.bodyInMemory().size());
}

TEST_F(CompressedFiles, AChangedFileIsCompressedAgain) {
  Response before = serve(handler_, "/static/site.css", "br");
  ASSERT_EQ(decoded(before), css_);
  // The new content also differs in length, so the change shows even if both writes get the same
  // modification time.
  const std::string changed = css_ + ".added { display: none; }\n";
  write("site.css", changed);
  Response after = serve(handler_, "/static/site.css", "br");
  EXPECT_EQ(decoded(after), changed);
}

TEST_F(CompressedFiles, SendsRangesImagesAndPlainClientsTheFileItself) {
  struct Case {
    std::string name, path, acceptEncoding;
    std::vector<std::pair<std::string, std::string>> headers;
    int wantStatus;
    bool wantVary;
  };
  // A range counts bytes of the file itself, so it is answered uncompressed with 206. Only the
  // stylesheet sent plain carries Vary, since another Accept-Encoding would have changed that
  // reply.
  const Case cases[] = {
      {"a range", "/static/site.css", "br", {{"Range", "bytes=0-99"}}, 206, false},
      {"an image", "/static/logo.png", "br", {}, 200, false},
      {"no coding accepted", "/static/site.css", "", {}, 200, true},
  };
  for (const Case& c : cases) {
    Response res = serve(handler_, c.path, c.acceptEncoding, c.headers);
    EXPECT_EQ(res.status, c.wantStatus) << c.name;
    EXPECT_FALSE(res.headers.has("Content-Encoding")) << c.name;
    EXPECT_FALSE(res.bodyFile.empty()) << c.name;
    EXPECT_EQ(res.headers.has("Vary"), c.wantVary) << c.name;
  }
}

TEST_F(CompressedFiles, KeepsNoMoreThanItsBudget) {
  // A budget smaller than one compressed file: every reply is still compressed, nothing is kept.
  Handler tight = compressReplies(fileServer("/static/", root_.string()), {.keptFileBytes = 16});
  Response first = serve(tight, "/static/site.css", "br");
  Response second = serve(tight, "/static/site.css", "br");
  EXPECT_EQ(decoded(first), css_);
  EXPECT_EQ(decoded(second), css_);
  // Both replies are still alive here, so different addresses mean that the file was compressed
  // twice.
  EXPECT_NE(first.sharedBody.get(), second.sharedBody.get());
}

}  // namespace
}  // namespace vt::http

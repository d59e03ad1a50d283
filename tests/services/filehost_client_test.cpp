/*
 * Checks a file host client, from its pure helpers up to whole uploads against a fake server. An
 * upload runs in three steps: init yields a task id, chunks are sent under that id with their
 * index, and merge returns the fields that ParseMergeResult turns into links. Replies come in a
 * JSON envelope whose success flag, not the HTTP status, decides the outcome. Overrides on the
 * fake supply refusals, broken bodies, oversized replies and answers that are held back.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "services/filehost/drelmo_client.h"
#include "services/filehost/drelmo_files.h"
#include "services/filehost/drelmo_links.h"
#include "support/fake_drelmo_server.h"
#include "support/tcp_faults.h"
#include "support/test_call.h"

namespace vt::services {

using namespace vt::net;

namespace {

namespace json = boost::json;
using test::FakeDrelmoServer;

// Throws when the text is not a JSON object, which fails the test that uses it.
json::object obj(std::string_view text) { return json::parse(text).as_object(); }

DrelmoClient makeClient(std::string base, std::string key) {
  return DrelmoClient{.context = test::testCall(), .baseURL = std::move(base), .apiKey = std::move(key)};
}
DrelmoClient clientOf(const FakeDrelmoServer& host) { return makeClient(host.baseURL(), host.apiKey()); }

TEST(DrelmoLinks, MapStrTakesTheFirstKeyThatYieldsText) {
  // A key counts only if it gives text after trimming, so a blank or null file_id falls through to
  // id. Numbers and booleans are written out as text, and a list as compact JSON.
  const struct {
    const char* data;
    const char* want;
  } cases[] = {
      {R"({"file_id": 1234})", "1234"},           {R"({"file_id": 12.5})", "12.5"},
      {R"({"file_id": "  ", "id": " 9 "})", "9"}, {R"({"file_id": null, "id": true})", "true"},
      {R"({"file_id": [1, 2]})", "[1,2]"},        {R"({})", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(drelmoMapStr(obj(c.data), {"file_id", "id"}), c.want) << c.data;
}

TEST(DrelmoLinks, MergeResultFallbacks) {
  // No field holds the id or the slug, so both are taken from URLs: 77 from the id in the query,
  // and abc from the last path segment, with the closing slash ignored.
  DrelmoFileLinks a = ParseMergeResult(obj(R"({"external_link": "https://h/api.html?act=file-download&id=77",
      "file_view_url": "https://h/f/abc/", "size": "1024", "is_image": "true", "thumbnail_api_200": "t200"})"));
  EXPECT_EQ(a.FileID, "77");
  EXPECT_EQ(a.DetailSlug, "abc");
  EXPECT_EQ(a.Size, 0) << "a size given as text";
  EXPECT_FALSE(a.IsImage) << "is_image given as text";
  EXPECT_EQ(a.ThumbURL, "t200");

  // The slug comes from the direct link this time, without the slash and query behind it. The
  // fraction of 1024.9 is dropped, and download_url stands in for the absent external_link.
  DrelmoFileLinks b = ParseMergeResult(obj(R"({"direct_link": "https://h/directlink/x1y2/?v=3", "size": 1024.9,
      "is_image": true, "download_url": "https://h/d"})"));
  EXPECT_EQ(b.DetailSlug, "x1y2");
  EXPECT_EQ(b.Size, 1024);
  EXPECT_TRUE(b.IsImage);
  EXPECT_EQ(b.ExternalLink, "https://h/d");

  // When both are present, page_url wins over file_view_url.
  DrelmoFileLinks c = ParseAccessLinksData(obj(R"({"page_url": "https://h/p/one", "file_view_url": "https://h/p/two",
      "filename": "x.png", "is_image": true})"));
  EXPECT_EQ(c.FileViewURL, "https://h/p/one");
  EXPECT_EQ(c.Filename, "") << "the lookup reads no name";
  EXPECT_FALSE(c.IsImage);
  EXPECT_EQ(ParseMergeResult({}).FileID, "");
}

TEST(DrelmoLinks, UrlBuilders) {
  DrelmoFileLinks links;
  links.FileID = " 42 ";
  links.Thumb200 = "stored200";
  links.Thumb800 = "stored800";
  // Size 0 gives the stored link for 200. There are stored links for 200 and 800 only, so 400 has
  // to be built from the base and the trimmed file id, and comes out empty when there is no base.
  EXPECT_EQ(DrelmoImagePreviewURL("https://h/", 0, links), "stored200");
  EXPECT_EQ(DrelmoImagePreviewURL("https://h/", 800, links), "stored800");
  EXPECT_EQ(DrelmoImagePreviewURL("https://h// ", 400, links), "https://h/api.html?act=file-thumbnail&id=42&size=400");
  EXPECT_EQ(DrelmoImagePreviewURL("", 200, links), "stored200") << "a stored link needs no base";
  EXPECT_EQ(DrelmoImagePreviewURL("", 400, links), "");

  // The embed URL has an order of preference: the direct link, then the slug, then a download by
  // file id. The first two are cleared in turn to bring out the next.
  links.DirectLink = " https://elsewhere/directlink/zz ";
  EXPECT_EQ(DrelmoImageEmbedURL("", links), "https://elsewhere/directlink/zz");
  links.DirectLink.clear();
  links.DetailSlug = "slug";
  EXPECT_EQ(DrelmoImageEmbedURL("https://h/", links), "https://h/directlink/slug");
  links.DetailSlug.clear();
  EXPECT_EQ(DrelmoImageEmbedURL("https://h", links), "https://h/api.html?act=file-download&id=42");
  // By now links has neither a direct link nor a slug, so its embed URL needs a base like the
  // others. A blank base or a blank id gives an empty string, not a partial URL.
  for (auto url : {DrelmoThumbnailURL("", "1", 200), DrelmoDirectLinkURL(" ", "s"), DrelmoDownloadURL("", "1"),
                   DrelmoImageEmbedURL("", links), DrelmoDownloadURL("https://h", " ")}) {
    EXPECT_EQ(url, "");
  }
  EXPECT_EQ(DrelmoThumbnailURL("https://h", "9", -1), "https://h/api.html?act=file-thumbnail&id=9&size=200");
}

TEST(DrelmoLinks, EnvelopeDecoding) {
  // The data field may be null or absent, and an unknown key is ignored.
  EXPECT_TRUE(decodeDrelmoEnvelope(R"({"success": true, "data": null, "extra": [1]})"));
  EXPECT_TRUE(decodeDrelmoEnvelope("\xEF\xBB\xBF{\"success\": true}")) << "a leading byte-order mark";
  // A field of the wrong type, a list at the top level or text that ends early gives an error, not
  // a partly filled envelope.
  for (const char* bad : {R"({"success": true, "data": [1]})", R"({"success": "yes"})", R"({"message": 3})",
                          R"({"error_code": "x"})", "[]", "{\"success\":tr"}) {
    EXPECT_FALSE(decodeDrelmoEnvelope(bad)) << bad;
  }
}

TEST(DrelmoFiles, SizesAndTypes) {
  // Units step by 1024 though they are written KB and MB. KB takes no decimals, so 1536 bytes, or
  // 1.5, rounds to 2. Larger units show one decimal, as in 5.0 MB, but 150 MB shows none.
  const std::pair<int64_t, const char*> sizes[] = {{0, "0 B"},
                                                   {1023, "1023 B"},
                                                   {1536, "2 KB"},
                                                   {5 << 20, "5.0 MB"},
                                                   {150LL << 20, "150 MB"},
                                                   {3LL << 30, "3.0 GB"},
                                                   {2048LL << 40, "2.0 PB"}};
  for (const auto& [size, text] : sizes) EXPECT_EQ(formatBytesHuman(size), text) << size;
  EXPECT_TRUE(drelmoIsImageFilename(" PHOTO.PNG ", ""));
  EXPECT_TRUE(drelmoIsImageFilename("blob", " Image/Webp"));
  // The .png here belongs to a directory name; only the part after the last slash can give an
  // extension.
  EXPECT_FALSE(drelmoIsImageFilename("a.png/readme", "text/plain"));
  EXPECT_FALSE(drelmoIsImageFilename("report.pdf", ""));
  EXPECT_EQ(mimeFromExt("JPEG"), "image/jpeg");
  EXPECT_EQ(mimeFromExt(""), "application/octet-stream");
  EXPECT_TRUE(drelmoArticleKindAllowed("  Article_Image "));
  EXPECT_FALSE(drelmoArticleKindAllowed("screenshot"));
}

TEST(DrelmoClientHost, ChunkedUploadThroughTheFake) {
  FakeDrelmoServer host;
  DrelmoClient client = clientOf(host);
  // These trailing slashes and the space must be trimmed off the base, or the first request
  // checked below would not read "POST /api/init".
  client.baseURL += "// ";
  auto init = client.InitUpload("notes.txt", 6, "  ", 7);
  ASSERT_TRUE(init) << init.error().message;
  const std::string task = drelmoMapStr(init->data, {"task_id"});
  ASSERT_FALSE(task.empty());
  // The chunks go up in reverse order, so the stored bytes read "abcdef" only if they are joined
  // by index and not by arrival.
  ASSERT_TRUE(client.UploadChunk(task, 1, "def"));
  ASSERT_TRUE(client.UploadChunk(task, 0, "abc"));
  auto merged = client.apiJSON("POST", "/api/merge", json::object{{"task_id", task}});
  ASSERT_TRUE(merged) << merged.error().message;
  DrelmoFileLinks links = ParseMergeResult(merged->data);
  EXPECT_EQ(links.Filename, "notes.txt");
  EXPECT_EQ(links.Size, 6);
  auto stored = host.file(links.FileID);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->bytes, "abcdef");
  EXPECT_EQ(host.requests().front(), "POST /api/init") << "one slash before the path";

  auto found = client.FetchAccessLinks(" " + links.FileID + " ");
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(ParseAccessLinksData(found->data).DetailSlug, "s" + links.FileID);
}

TEST(DrelmoClientHost, RefusalsAndConfiguration) {
  FakeDrelmoServer host;
  // The message in the error is the host's own, and the error carries the reply as well.
  auto refused = makeClient(host.baseURL(), "other").InitUpload("a.txt", 1, "", 0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "invalid api key");
  ASSERT_TRUE(refused.error().reply);

  // The next three calls must fail on the client's own checks of base, key and file id, so the
  // host's request count must not move.
  const std::size_t before = host.requests().size();
  EXPECT_EQ(makeClient(" ", "k").InitUpload("a", 1, "", 0).error().message, "drelmo not configured");
  EXPECT_EQ(makeClient(host.baseURL(), " ").FetchAccessLinks("1").error().message, "drelmo not configured");
  EXPECT_EQ(clientOf(host).FetchAccessLinks("  ").error().message, "file_id required");
  EXPECT_EQ(host.requests().size(), before) << "nothing sent";

  // A blank or missing message from the host is replaced by a fixed text, and chunk uploads have a
  // different one from calls made through apiJSON.
  host.setOverride("/api/upload/chunk", {200, R"({"success": false, "message": "  "})"});
  EXPECT_EQ(clientOf(host).UploadChunk("t", 0, "x").error().message, "chunk upload failed");
  host.setOverride("/api/merge", {200, R"({"success": false})"});
  EXPECT_EQ(clientOf(host).apiJSON("POST", "/api/merge", json::object{}).error().message, "drelmo api error");
  host.setOverride("/api/init", {500, R"({"success": true, "data": {"task_id": "t9"}})"});
  EXPECT_TRUE(clientOf(host).InitUpload("a", 1, "", 0)) << "the status code is not examined";
  host.setOverride("/api/init", {200, "<html>bad gateway</html>"});
  EXPECT_TRUE(clientOf(host).InitUpload("a", 1, "", 0).error().message.starts_with("drelmo api decode: "));
}

TEST(DrelmoClientHost, OversizedRepliesAreCutAndFail) {
  FakeDrelmoServer host;
  // The last value makes the body ten bytes longer than the client's limit. What is read is cut
  // there and fails to parse, so the caller sees a decode error and not one about size.
  host.setOverride("/api/init", {200, "", {}, kDrelmoReplyMaxBytes + 10});
  auto init = clientOf(host).InitUpload("a.txt", 1, "", 0);
  ASSERT_FALSE(init);
  EXPECT_TRUE(init.error().message.starts_with("drelmo api decode: ")) << init.error().message;

  // Init has to work again at this point, since the chunk call below takes its task id from the
  // reply.
  host.clearOverrides();
  auto again = clientOf(host).InitUpload("b.txt", 1, "", 0);
  ASSERT_TRUE(again);
  host.setOverride("/api/upload/chunk", {200, "", {}, kDrelmoChunkReplyMaxBytes + 10});
  auto chunk = clientOf(host).UploadChunk(drelmoMapStr(again->data, {"task_id"}), 0, "x");
  ASSERT_FALSE(chunk);
  EXPECT_FALSE(chunk.error().message.starts_with("drelmo api decode")) << "the decoder's error alone";
}

// The host holds its answers until the test ends: a call that returns ended by its bound.
TEST(DrelmoClientHost, TimeOutAndDeadline) {
  FakeDrelmoServer host;
  host.setOverride("/api/init", {.held = true});
  DrelmoClient client = clientOf(host);
  // The two limits are tried apart: the client's own timeout here, and the deadline in the call
  // context below.
  client.timeout = std::chrono::milliseconds(200);
  EXPECT_FALSE(client.InitUpload("a.txt", 1, "", 0));

  DrelmoClient bounded = clientOf(host);
  bounded.context = test::testCall(std::chrono::milliseconds(200));
  EXPECT_FALSE(bounded.InitUpload("a.txt", 1, "", 0));
  // A spent deadline sends nothing more, not even a connection: asked of a port that never
  // accepts, which holds any connection made in its queue by the time the call returns. (The held
  // host may still count a call that gave up on it after the test has looked.)
  test::UnacceptedPort port;
  // Only the address changes. The context keeps the deadline that ran out during the call before,
  // so this call starts with no time left.
  bounded.baseURL = port.url();
  EXPECT_FALSE(bounded.InitUpload("a.txt", 1, "", 0));
  EXPECT_FALSE(port.connected()) << "a spent deadline sends nothing more";
}

}  // namespace
}  // namespace vt::services

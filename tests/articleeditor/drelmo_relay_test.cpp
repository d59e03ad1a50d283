/*
 * Takes uploads through the relay handlers init, chunk and merge, with a fake host behind them,
 * and checks what the member is told, what the host holds and what is stored. Init hands out a
 * task id and a token tied to the member, and chunk and merge need both. The row in vt_item_files
 * is written at merge, or by init itself when the host already knows the file's hash. The size
 * limit comes from the site settings and is held against the declared size at init and against the
 * relayed bytes at chunk.
 */
#include "articleeditor/drelmo_relay.h"

#include "article_editor_fixture.h"
#include "articleeditor/upload_tasks.h"
#include "core/i18n/translate.h"

namespace vt::test {

using namespace vt::articleeditor;
using namespace vt::db;
using namespace vt::core;

namespace {

namespace json = boost::json;

class DrelmoRelayTest : public ArticleEditorTest {
 protected:
  // The handler behind the contract layer of a member JSON route; the route table's methods and
  // caps are tested through the table (tests/app).
  http::Response call(core::RouteHandler handler, http::Request req) {
    http::Response res;
    behindContract(std::move(handler))(req, res);
    return res;
  }
  http::Response init(const json::object& body, const std::string& user = "member") {
    return call(HandleAPIArticleDrelmoInit, json(user, "/api/article/drelmo/init", body));
  }
  http::Response chunk(const std::string& user, const std::string& task, const std::string& token, int index,
                       const std::string& bytes) {
    // The multipart body is made by hand: each part opens with -- and the boundary, and the
    // closing line adds -- at its end. The boundary must not occur in the bytes sent, or the chunk
    // would end there.
    const std::string b = "XbOuNdArY";
    std::string body;
    for (auto [k, v] : {std::pair<std::string, std::string>{"task_id", task},
                        {"chunk_index", std::to_string(index)},
                        {"upload_token", token}}) {
      body += "--" + b + "\r\nContent-Disposition: form-data; name=\"" + k + "\"\r\n\r\n" + v + "\r\n";
    }
    body += "--" + b +
            "\r\nContent-Disposition: form-data; name=\"chunk\"; filename=\"blob\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\n" +
            bytes + "\r\n--" + b + "--\r\n";
    http::Request req = as(user, "POST", "/api/article/drelmo/chunk");
    req.body = body;
    req.headers.set("Content-Type", "multipart/form-data; boundary=" + b);
    return call(HandleAPIArticleDrelmoChunk, std::move(req));
  }
  // The kind is sent again at merge and may differ from the one given at the start, which the
  // image test uses.
  http::Response merge(const std::string& user, const std::string& task, const std::string& token,
                       const std::string& kind = "article_attachment") {
    return call(HandleAPIArticleDrelmoMerge,
                json(user, "/api/article/drelmo/merge", {{"task_id", task}, {"kind", kind}, {"upload_token", token}}));
  }
  // Task id and token of a started upload.
  std::pair<std::string, std::string> start(const std::string& name, int64_t size,
                                            const std::string& kind = "article_attachment") {
    http::Response res = init({{"filename", name}, {"size_bytes", size}, {"kind", kind}});
    // EXPECT and not ASSERT, which needs a function returning void. A failed start gives two empty
    // strings, as data() and text() fall back to empty values.
    EXPECT_EQ(res.status, 200) << res.body;
    auto d = data(res);
    return {text(d, "task_id"), text(d, "upload_token")};
  }
};

TEST_F(DrelmoRelayTest, SettingsProbe) {
  http::Response res = call(HandleAPIArticleDrelmoConfig, as("", "GET", "/api/article/drelmo/config"));
  EXPECT_EQ(res.status, 401);
  res = call(HandleAPIArticleDrelmoConfig, as("member", "GET", "/api/article/drelmo/config"));
  auto d = data(res);
  EXPECT_TRUE(d["enabled"].as_bool());
  // With no limit set the default holds: 33554432 bytes, that is 32 MiB.
  EXPECT_EQ(d["max_bytes"].as_int64(), 33554432);
  EXPECT_EQ(text(d, "drelmo_base"), host->baseURL()) << "trailing slash removed";

  // max_mb counts whole mebibytes: 524288 is half of 1048576 and rounds down to 0.
  setting("drelmo_max_file_bytes", "524288");
  EXPECT_EQ(data(call(HandleAPIArticleDrelmoConfig, as("member", "GET", "/x")))["max_mb"].as_int64(), 0);
  // Zero, a negative number and a word are no usable limits and give the default again.
  for (const char* bad : {"0", "-5", "lots"}) {
    setting("drelmo_max_file_bytes", bad);
    EXPECT_EQ(data(call(HandleAPIArticleDrelmoConfig, as("member", "GET", "/x")))["max_bytes"].as_int64(), 33554432)
        << bad;
  }

  // Blanks count as no address. The answer then holds enabled and nothing else.
  setting("drelmo_api_base", "  ");
  d = data(call(HandleAPIArticleDrelmoConfig, as("member", "GET", "/x")));
  EXPECT_FALSE(d["enabled"].as_bool());
  EXPECT_EQ(d.size(), 1u);
  EXPECT_EQ(init({{"filename", "a.txt"}, {"size_bytes", 1}, {"kind", "article_attachment"}}).status, 503);
  // The token is wrong too, but the missing setting is reported first, as 503 rather than 403.
  EXPECT_EQ(merge("member", "t", "x").status, 503);
}

TEST_F(DrelmoRelayTest, UploadStartChecks) {
  setting("drelmo_max_file_bytes", "1000");
  // With the limit at 1000, a size of 1000 passes and 1001 does not. A size of 0 gets the same
  // message as one too large, the name download.bin is refused like a blank one, and "5" fails
  // because the size must be a JSON number.
  const struct {
    json::object body;
    int status;
    const char* messageKey;
  } cases[] = {
      {{{"filename", "a.txt"}, {"size_bytes", 1000}, {"kind", "  Article_Image "}}, 200, ""},
      {{{"filename", "a.txt"}, {"size_bytes", 1001}, {"kind", "article_attachment"}}, 400, "upload_size_exceeded"},
      {{{"filename", "a.txt"}, {"size_bytes", 0}, {"kind", "article_attachment"}}, 400, "upload_size_exceeded"},
      {{{"filename", "a.txt"}, {"size_bytes", 5}, {"kind", "screenshot"}}, 400, "upload_invalid_kind"},
      {{{"filename", "   "}, {"size_bytes", 5}, {"kind", "article_attachment"}}, 400, "error_invalid_request"},
      {{{"filename", "download.bin"}, {"size_bytes", 5}, {"kind", "article_attachment"}}, 400, "error_invalid_request"},
      {{{"filename", "a.txt"}, {"size_bytes", "5"}, {"kind", "article_attachment"}}, 400, "error_invalid_request"},
  };
  for (const auto& c : cases) {
    http::Response res = init(c.body);
    EXPECT_EQ(res.status, c.status) << json::serialize(c.body) << " " << res.body;
    if (*c.messageKey) {
      EXPECT_EQ(message(res), T(c.messageKey)) << json::serialize(c.body);
    }
  }
  http::Response ok = init(cases[0].body);
  auto d = data(ok);
  EXPECT_EQ(text(d, "kind"), "article_image") << "normalised over the host's own kind";
  EXPECT_FALSE(text(d, "task_id").empty());
  EXPECT_EQ(d["chunk_size"].as_int64(), 1 << 20) << "the host's reply passes through";

  EXPECT_EQ(init(cases[0].body, "").status, 401);
  // 16 KiB is 16384 bytes, which the name of 17000 letters exceeds by itself.
  http::Request huge = json("member", "/api/article/drelmo/init", {{"filename", std::string(17000, 'a')}});
  EXPECT_EQ(call(HandleAPIArticleDrelmoInit, std::move(huge)).status, 400) << "a body over 16 KiB";

  // Starting an upload needs permission 3, the same one that opens the editor page.
  exec("DELETE FROM vt_group_permissions WHERE group_id = 2 AND permission_id = 3");
  EXPECT_EQ(init(cases[0].body).status, 403);
}

TEST_F(DrelmoRelayTest, ChunkedUploadIsRecordedForItsUploader) {
  auto [task, token] = start("Notes.TXT", 6);
  ASSERT_FALSE(task.empty());
  ASSERT_FALSE(token.empty());
  EXPECT_EQ(chunk("member", task, token, 0, "abc").status, 200);
  EXPECT_EQ(chunk("member", task, token, 1, "def").status, 200);
  http::Response res = merge("member", task, token);
  ASSERT_EQ(res.status, 200) << res.body;
  auto d = data(res);
  const int64_t fileID = d["file_id"].as_int64();
  EXPECT_EQ(text(d, "filename"), "Notes.TXT");
  EXPECT_EQ(text(d, "size_human"), "6 B");
  EXPECT_FALSE(d["is_image"].as_bool());
  EXPECT_EQ(text(d, "direct_link"), host->baseURL() + "/directlink/s" + text(d, "remote_file_id"))
      << "completed by the link lookup";

  auto stored = host->file(text(d, "remote_file_id"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->bytes, "abcdef");
  auto row = db->GetRowPrepared("SELECT * FROM vt_item_files WHERE id = ?", {fileID});
  ASSERT_TRUE(row && *row);
  const Row& r = **row;
  EXPECT_EQ(toInt64(r.at("user_id")), kMemberID);
  EXPECT_TRUE(r.at("article_id").isNull());
  EXPECT_EQ(toString(r.at("storage")), "drelmo");
  EXPECT_EQ(toString(r.at("status")), "ready");
  EXPECT_EQ(toString(r.at("content_type")), "text/plain");
  // The last part of the direct link is kept in bucket, from which the panel later builds the
  // embed address.
  EXPECT_EQ(toString(r.at("bucket")), "s" + text(d, "remote_file_id"));
}

TEST_F(DrelmoRelayTest, TasksAreBoundToTheirUploader) {
  auto [task, token] = start("a.txt", 3);
  EXPECT_NE(signUploadTask(task, kOtherID), token);
  // The first pair is the genuine token sent by another member; the other two are the right member
  // with a made-up and an empty token.
  for (auto [user, tok] : {std::pair<std::string, std::string>{"other", token}, {"member", "forged"}, {"member", ""}}) {
    EXPECT_EQ(chunk(user, task, tok, 0, "abc").status, 403) << user << " " << tok;
    EXPECT_EQ(merge(user, task, tok).status, 403) << user << " " << tok;
  }
  EXPECT_EQ(chunk("", task, token, 0, "abc").status, 401);
  // The refusals must come before anything is stored at the host or in the table.
  EXPECT_EQ(host->fileCount(), 0u);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM vt_item_files"), 0);
}

TEST_F(DrelmoRelayTest, RelayedBytesAreCountedAgainstTheLimit) {
  // The declared 8 bytes pass at the start; the handler then adds up what is really sent, so 8 + 1
  // is refused.
  setting("drelmo_max_file_bytes", "8");
  auto [task, token] = start("a.txt", 8);
  EXPECT_EQ(chunk("member", task, token, 0, std::string(8, 'x')).status, 200) << "exactly the limit";
  http::Response over = chunk("member", task, token, 1, "y");
  EXPECT_EQ(over.status, 400);
  EXPECT_EQ(message(over), T("upload_size_exceeded"));

  auto [task2, token2] = start("b.txt", 8);
  over = chunk("member", task2, token2, 0, std::string(9, 'x'));
  EXPECT_EQ(message(over), T("upload_size_exceeded")) << "one chunk over the limit";
  // The 9 refused bytes were not counted: with them, 5 more would make 14 and exceed the limit of
  // 8. After these 5, another 4 make 9 and are refused.
  EXPECT_EQ(chunk("member", task2, token2, 0, std::string(5, 'x')).status, 200);
  EXPECT_EQ(chunk("member", task2, token2, 1, std::string(4, 'x')).status, 400) << "5 + 4 relayed bytes";
}

TEST_F(DrelmoRelayTest, ImagesOnlyAsImages) {
  auto [task, token] = start("report.pdf", 3);
  ASSERT_EQ(chunk("member", task, token, 0, "pdf").status, 200);
  // The upload began as an attachment, so the check for an image has to happen at merge. The chunk
  // was accepted before, but no row is written.
  http::Response res = merge("member", task, token, "article_image");
  EXPECT_EQ(res.status, 400);
  EXPECT_EQ(message(res), T("article_drelmo_image_only"));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM vt_item_files"), 0);

  auto [task2, token2] = start("PHOTO.PNG", 3);
  ASSERT_EQ(chunk("member", task2, token2, 0, "png").status, 200);
  res = merge("member", task2, token2, "article_image");
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_TRUE(data(res)["is_image"].as_bool());
  EXPECT_EQ(text(data(res), "thumbnail_link_200"), host->baseURL() + "/thumb/200/" + text(data(res), "remote_file_id"));

  EXPECT_EQ(merge("member", task2, token2, "screenshot").status, 400) << "a kind outside the two";

  // A known hash lets the upload finish at init: no chunk or merge follows, so init has to check
  // the kind against the file itself.
  host->addKnownHash("h1", "manual.pdf", "pdf");
  res = init({{"filename", "manual.pdf"}, {"size_bytes", 3}, {"kind", "article_image"}, {"hash", "h1"}});
  EXPECT_EQ(res.status, 500) << "an instant upload of a non-image as an image";
  EXPECT_EQ(message(res), T("upload_complete_failed"));
  // As an attachment the same file is recorded at once, with its content type trimmed.
  res = init({{"filename", "manual.pdf"},
              {"size_bytes", 3},
              {"kind", "article_attachment"},
              {"hash", "h1"},
              {"content_type", " application/x-manual "}});
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM vt_item_files WHERE content_type = 'application/x-manual'"), 1);
}

// The host's own words stay in the log, as "[drelmo/<step>] uid=N <the step's ids> err=<cause>".
TEST_F(DrelmoRelayTest, HostFailuresAnswer502) {
  auto [task, token] = start("a.txt", 3);
  // The host answers HTTP 200 and reports the failure in the JSON, so the status code alone does
  // not mean success.
  host->setOverride("/api/upload/chunk", {200, R"({"success": false, "message": "disk full"})"});
  // The capture wraps one call and is read before the next one starts, as GoogleTest allows a
  // single stderr capture at a time.
  testing::internal::CaptureStderr();
  http::Response res = chunk("member", task, token, 0, "abc");
  std::string processLog = testing::internal::GetCapturedStderr();
  EXPECT_EQ(res.status, 502);
  EXPECT_EQ(message(res), T("article_drelmo_host_failed"));
  EXPECT_NE(processLog.find("[drelmo/chunk] uid=2 task=" + task + " idx=0 err=disk full"), std::string::npos)
      << processLog;
  host->setOverride("/api/merge", {200, R"({"success": false, "message": "no such task"})"});
  testing::internal::CaptureStderr();
  res = merge("member", task, token);
  processLog = testing::internal::GetCapturedStderr();
  EXPECT_EQ(res.status, 502);
  EXPECT_EQ(message(res), T("article_drelmo_host_failed"));
  EXPECT_NE(processLog.find("[drelmo/merge] uid=2 task=" + task + " err=no such task"), std::string::npos)
      << processLog;
  // This reply claims success but carries nothing except an id, too little to record a file, and
  // that case has a message of its own.
  host->setOverride("/api/merge", {200, R"({"success": true, "data": {"file_id": 5}})"});
  res = merge("member", task, token);
  EXPECT_EQ(res.status, 502);
  EXPECT_EQ(message(res), T("article_drelmo_merge_failed"));

  // Nothing is expected to listen on this port, so the connection fails. The log check stops at
  // err= and leaves the wording of the cause open.
  setting("drelmo_api_base", "http://127.0.0.1:1");
  testing::internal::CaptureStderr();
  res = init({{"filename", "a.txt"}, {"size_bytes", 3}, {"kind", "article_attachment"}});
  processLog = testing::internal::GetCapturedStderr();
  EXPECT_EQ(res.status, 502) << "host down";
  EXPECT_EQ(message(res), T("article_drelmo_host_failed"));
  EXPECT_EQ(res.body.find("127.0.0.1"), std::string::npos) << "the host's address is not shown: " << res.body;
  EXPECT_NE(processLog.find("[drelmo/init] uid=2 err="), std::string::npos) << processLog;
}

}  // namespace
}  // namespace vt::test

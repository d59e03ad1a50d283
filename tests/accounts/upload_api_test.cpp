// The direct-upload endpoints against the real database and the test store.
#include "accounts/upload_api.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <future>
#include <thread>

#include "platform/net/http_transfer.h"
#include "services/archive_index/archive_index_queue.h"
#include "services/item_files/object_leftovers.h"
#include "services/item_files/stale_upload_sweep.h"
#include "support/eventually.h"
#include "support/scoped_archive_index_queue.h"
#include "support/tcp_faults.h"
#include "support/test_call.h"
#include "upload_fixture.h"

namespace vt::accounts {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;
using namespace vt::net;
using namespace vt::s3;

namespace {

using namespace std::chrono_literals;
using test::JSONReply;

// Builds the presign body. typeField lets a test send the content type under the other accepted
// name, contentType, with content_type left out.
std::string presignBody(const std::string& kind, const std::string& name, const std::string& type, int64_t size,
                        const std::string& typeField = "content_type") {
  boost::json::object o{{"kind", kind}, {"filename", name}, {typeField, type}, {"size_bytes", size}};
  return boost::json::serialize(o);
}

// Plays the browser's part in a direct upload. Presign yields a file id and a URL, the PUT to that
// URL yields an ETag from the store, and complete hands the id and ETag back. Each step is a
// helper of its own, so a test can stop between them or give a false value.
class UploadAPI : public test::UploadTest {
 protected:
  JSONReply presign(const std::string& kind, const std::string& name, const std::string& type, int64_t size) {
    return postJSON(HandleAPIUploadPresign, "/api/upload/presign", presignBody(kind, name, type, size));
  }
  // The ETag and size are what the browser claims. Tests pass wrong ones to see what the server
  // checks for itself.
  JSONReply complete(int64_t fileID, const std::string& etag, int64_t size) {
    boost::json::object o{{"file_id", fileID}, {"etag", etag}, {"size_bytes", size}};
    return postJSON(HandleAPIUploadComplete, "/api/upload/complete", boost::json::serialize(o));
  }
  JSONReply remove(int64_t fileID) {
    return postJSON(HandleAPIUploadDelete, "/api/upload/delete", "{\"file_id\": " + std::to_string(fileID) + "}");
  }

  // The browser's PUT to the presigned URL with the headers it was told to send.
  HttpReply put(const JSONReply& presigned, const std::string& bytes, const std::string& contentType = "") {
    sigv4::Pairs headers;
    for (const auto& [name, value] : presigned.data().at("headers").as_object()) {
      // A given contentType replaces the value of every header in the list, which works because
      // Content-Type is the header the presign answer asks for.
      std::string v(value.as_string());
      headers.emplace_back(std::string(name), contentType.empty() ? v : contentType);
    }
    auto reply = httpTransfer(HttpCall{"PUT", std::string(presigned.data().at("put_url").as_string()), headers, bytes},
                              test::testCall(20s));
    EXPECT_TRUE(reply) << reply.error().message;
    // A transport error is recorded, and the default reply lets the caller's status check fail
    // without reading a result that is not there.
    return reply ? *reply : HttpReply{};
  }

  // Presign, PUT and complete: the file id.
  int64_t uploaded(const std::string& kind, const std::string& name, const std::string& type,
                   const std::string& bytes) {
    JSONReply p = presign(kind, name, type, static_cast<int64_t>(bytes.size()));
    EXPECT_TRUE(p.success()) << p.message();
    // A refused presign has no file id to go on with, so 0 stands for "no file".
    if (!p.success()) return 0;
    HttpReply stored = put(p, bytes);
    EXPECT_EQ(stored.status, 200) << stored.body;
    const int64_t id = p.data().at("file_id").as_int64();
    JSONReply c = complete(id, stored.header("etag"), static_cast<int64_t>(bytes.size()));
    EXPECT_TRUE(c.success()) << c.message();
    return id;
  }

  // An empty Row means no such row, and the tests use that to see a deletion. A failed query gives
  // the same empty Row.
  Row fileRow(int64_t id) {
    auto row = db->GetRowPrepared("SELECT * FROM vt_item_files WHERE id = ?", {id});
    return row && *row ? **row : Row{};
  }
  // Waits until the archive's index is ready and no run of it is left.
  bool indexedAndSettled(int64_t id) {
    // Both conditions are needed: the status can read "ready" while a run for this file is still
    // in flight, and that run could touch the rows a test is about to check. It gives false if the
    // wait runs out.
    return test::eventually(
        [&] { return toString(fileRow(id)["index_status"]) == "ready" && !services::archiveIndexInFlight(id); });
  }
};

// One presign request and its expected outcome. Refused cases leave the last two fields empty,
// since the loop moves on before reading them.
struct PresignCase {
  const char* name;
  const char* kind;
  const char* filename;
  const char* contentType;
  int64_t size;
  int status;
  const char* messageKey;  // "" on success
  const char* storedType;  // the content type stored and signed
  const char* keyExtension;
};

// The limit is inclusive: 15 * 1048576 = 15728640 bytes pass and one more is refused. Kind,
// extension and declared type must agree, except for attachments, which need only a usable
// extension.
TEST_F(UploadAPI, PresignAcceptsOnlyKindsSizesAndFilesThatFit) {
  signIn("uploader");
  constexpr int64_t MB = 1048576;
  // The stored type follows the extension and not the browser's claim: a.webp sent as image/png is
  // stored as image/webp. Attachments become application/octet-stream, so that text/html declared
  // for notes.txt is never served as a page.
  const PresignCase cases[] = {
      {"png screenshot", "screenshot", "shot.png", "image/png", 1000, 200, "", "image/png", ".png"},
      {"exactly the limit", "Screenshot ", "shot.jpg", "image/jpeg", 15 * MB, 200, "", "image/jpeg", ".jpg"},
      {"upper-case extension", "screenshot", "SHOT.PNG", "image/png", 10, 200, "", "image/png", ".png"},
      {"browser type differs, stored type from the extension", "screenshot", "a.webp", "image/png", 10, 200, "",
       "image/webp", ".webp"},
      {"archive", "archive", "code.zip", "application/x-zip-compressed", 10, 200, "", "application/zip", ".zip"},
      {"video", "video", "clip.mp4", "video/mp4", 10, 200, "", "video/mp4", ".mp4"},
      {"attachment downloads only", "attachment", "notes.txt", "text/html", 10, 200, "", "application/octet-stream",
       ".txt"},
      {"one byte over", "screenshot", "shot.png", "image/png", 15 * MB + 1, 400, "upload_size_exceeded", "", ""},
      {"attachment follows the screenshot limit", "attachment", "a.pdf", "application/pdf", 15 * MB + 1, 400,
       "upload_size_exceeded", "", ""},
      {"empty file", "screenshot", "shot.png", "image/png", 0, 400, "upload_size_exceeded", "", ""},
      {"negative size", "archive", "a.zip", "application/zip", -5, 400, "upload_size_exceeded", "", ""},
      {"unknown kind", "avatar", "a.png", "image/png", 10, 400, "upload_invalid_kind", "", ""},
      {"page dressed as an image", "screenshot", "evil.html", "image/png", 10, 400, "upload_invalid_ext", "", ""},
      {"image name, page type", "screenshot", "shot.png", "text/html", 10, 400, "upload_invalid_ext", "", ""},
      {"image type without extension", "screenshot", "shot", "image/png", 10, 400, "upload_invalid_ext", "", ""},
      {"zip named right, typed wrong", "archive", "a.zip", "application/octet-stream", 10, 400, "upload_invalid_ext",
       "", ""},
      {"zip typed right, named wrong", "archive", "a.rar", "application/zip", 10, 400, "upload_invalid_ext", "", ""},
      {"attachment without extension", "attachment", "README", "text/plain", 10, 400, "upload_invalid_ext", "", ""},
      {"attachment with 11-character extension", "attachment", "a.abcdefghijk", "", 10, 400, "upload_invalid_ext", "",
       ""},
  };
  for (const PresignCase& c : cases) {
    SCOPED_TRACE(c.name);
    JSONReply r = presign(c.kind, c.filename, c.contentType, c.size);
    EXPECT_EQ(r.status, c.status);
    // A refusal carries no upload data, so everything below applies to accepted cases only.
    if (c.status != 200) {
      EXPECT_EQ(r.message(), text(c.messageKey));
      continue;
    }
    ASSERT_TRUE(r.success());
    const auto& d = r.data();
    const std::string key(d.at("object_key").as_string());
    EXPECT_TRUE(key.ends_with(c.keyExtension)) << key;
    // The literal date only lends its length: 11 characters of date path, 32 of name, then the
    // extension. A .png key is 11 + 32 + 4 = 47 characters long.
    EXPECT_EQ(key.size(), std::string("2026/01/01/").size() + 32 + std::string(c.keyExtension).size()) << key;
    // The configured 600 seconds are cut: until it expires the URL could replace a completed upload.
    EXPECT_EQ(d.at("expires_in").as_int64(), 300);
    EXPECT_NE(std::string(d.at("put_url").as_string()).find("X-Amz-Expires=300"), std::string::npos);
    EXPECT_EQ(std::string(d.at("public_base").as_string()), "https://cdn.example.test");
    const auto& headers = d.at("headers").as_object();
    EXPECT_EQ(std::string(headers.at("Content-Type").as_string()), c.storedType);
    // Like Content-Length, Host is filled in by the browser, so the answer must not ask the page
    // to set it.
    EXPECT_FALSE(headers.contains("Host"));
    EXPECT_FALSE(headers.contains("Content-Length")) << "the browser sets it itself";
    // %3B is an encoded semicolon. Content-length is among the signed headers though the answer
    // does not list it, and that is what ties the URL to the declared size.
    EXPECT_NE(std::string(d.at("put_url").as_string()).find("X-Amz-SignedHeaders=content-length%3Bcontent-type%3Bhost"),
              std::string::npos);
    // Presigning already creates the row: pending, with the declared size, and bound to no item.
    Row row = fileRow(d.at("file_id").as_int64());
    EXPECT_EQ(toString(row["status"]), "pending");
    EXPECT_EQ(toString(row["content_type"]), c.storedType);
    EXPECT_EQ(toInt64(row["size_bytes"]), c.size);
    EXPECT_TRUE(row["item_id"].isNull());
  }
}

TEST_F(UploadAPI, CamelCaseContentTypeIsUsedWhenTheOtherIsEmpty) {
  signIn("uploader");
  // The body has no content_type at all, so a 200 is possible only if contentType was read.
  JSONReply r = postJSON(HandleAPIUploadPresign, "/api/upload/presign",
                         presignBody("screenshot", "a.png", "image/png", 10, "contentType"));
  EXPECT_EQ(r.status, 200) << r.message();
}

TEST_F(UploadAPI, RefusalsBeforeAnyWork) {
  signIn("uploader");
  EXPECT_EQ(postJSON(HandleAPIUploadPresign, "/api/upload/presign", "not json").status, 400);
  EXPECT_EQ(postJSON(HandleAPIUploadPresign, "/api/upload/presign", std::string(16385, ' ')).status, 400);
  // A zero id or a zero size is a malformed request and answers 400, not the 404 of an unknown
  // file.
  EXPECT_EQ(complete(0, "x", 5).status, 400);
  EXPECT_EQ(complete(5, "x", 0).status, 400);
  // A default R2Config stands for storage that was not set up. The request itself is valid, so
  // only the missing store can refuse it.
  useStorage(R2Config{});
  JSONReply off = presign("screenshot", "a.png", "image/png", 10);
  EXPECT_EQ(off.status, 503);
  EXPECT_EQ(off.message(), text("upload_r2_not_configured"));
}

TEST_F(UploadAPI, ThePresignedPutIsBoundToTheDeclaredSizeAndType) {
  signIn("uploader");
  JSONReply p = presign("screenshot", "a.png", "image/png", 10);
  ASSERT_TRUE(p.success());
  // All four attempts use one URL signed for 10 bytes of image/png. The refused ones do not use it
  // up: the last, which matches, is still taken.
  EXPECT_EQ(put(p, std::string(11, 'x')).status, 403) << "a longer body than declared";
  EXPECT_EQ(put(p, std::string(9, 'x')).status, 403) << "a shorter body than declared";
  EXPECT_EQ(put(p, std::string(10, 'x'), "text/html").status, 403) << "another content type";
  EXPECT_EQ(put(p, std::string(10, 'x')).status, 200);
}

TEST_F(UploadAPI, CompletionTrustsTheStoreNotTheBrowser) {
  signIn("uploader");
  JSONReply p = presign("screenshot", "a.png", "image/png", 10);
  ASSERT_TRUE(p.success());
  const int64_t id = p.data().at("file_id").as_int64();

  // Completing before the PUT must leave the row pending, so that the same upload can still be
  // finished afterwards.
  JSONReply early = complete(id, "abc", 10);
  EXPECT_EQ(early.status, 409) << "nothing stored yet";
  EXPECT_EQ(early.message(), text("upload_object_missing"));
  EXPECT_EQ(toString(fileRow(id)["status"]), "pending");

  HttpReply stored = put(p, std::string(10, 'x'));
  ASSERT_EQ(stored.status, 200);
  std::string etag = stored.header("etag");
  // Each of these is empty once its quotes are stripped. They have to be refused as malformed,
  // because an empty ETag says nothing about which object was meant.
  for (const char* blank : {"", "\"\"", "\""}) {
    JSONReply r = complete(id, blank, 10);
    EXPECT_EQ(r.status, 400) << "an ETag of nothing but quotes: " << blank;
    EXPECT_EQ(r.message(), text("error_invalid_request"));
    EXPECT_EQ(toString(fileRow(id)["status"]), "pending");
  }
  EXPECT_EQ(complete(id, "\"someone-else\"", 10).status, 409) << "an ETag the store does not hold";
  // The browser claims 999 bytes for a 10-byte object. The completion succeeds, and the row must
  // take its size from the store.
  JSONReply done = complete(id, etag, 999);
  EXPECT_EQ(done.status, 200) << done.message();
  EXPECT_EQ(std::string(done.data().at("status").as_string()), "ready");
  Row row = fileRow(id);
  EXPECT_EQ(toString(row["status"]), "ready");
  EXPECT_EQ(toInt64(row["size_bytes"]), 10) << "the stored size, not the reported one";
  // The store's header has the ETag in quotes and the row keeps it without them, so the quotes are
  // added back to compare.
  EXPECT_EQ("\"" + toString(row["etag"]) + "\"", etag);
  EXPECT_GT(toInt64(row["completed_at"]), 0);

  // A browser that lost the first answer may ask again, so repeating the same completion succeeds.
  // A different ETag for a finished file is a conflict.
  EXPECT_EQ(complete(id, etag, 10).status, 200) << "the same completion again";
  EXPECT_EQ(complete(id, "other", 10).status, 409);

  // From here the requests come from another member. A file of someone else answers 403, an id
  // that does not exist 404.
  signIn("intruder");
  JSONReply foreign = complete(id, etag, 10);
  EXPECT_EQ(foreign.status, 403);
  EXPECT_EQ(foreign.message(), text("error_invalid_request"));
  EXPECT_EQ(complete(987654321, etag, 10).status, 404);
}

// The presigned URL writes its key until it expires, also after the completion: what the
// completion checked is kept under a key nobody was given, so a later PUT changes nothing that is
// indexed or served, and the sweep removes what it wrote once the URL is dead.
TEST_F(UploadAPI, ACompletedUploadCannotBeReplacedThroughItsURL) {
  // Declared first so that the queue is there when the completion asks for an index run, and lives
  // until the test ends.
  test::ScopedArchiveIndexQueue indexing(db);
  signIn("uploader");
  std::string why;
  const std::string checked = test::makeZip(R"J({"entries": [{"name": "lib/a.py", "data": "print(1)"}]})J", &why);
  const std::string swapped = test::makeZip(R"J({"entries": [{"name": "lib/b.py", "data": "print(2)"}]})J", &why);
  ASSERT_FALSE(checked.empty()) << why;
  // The names and contents differ by one character each, which keeps the lengths equal. With
  // another length the store would refuse the second PUT, and the test would not reach the case it
  // is about.
  ASSERT_EQ(checked.size(), swapped.size()) << "the URL is bound to the declared size";
  JSONReply p = presign("archive", "code.zip", "application/zip", static_cast<int64_t>(checked.size()));
  ASSERT_TRUE(p.success()) << p.message();
  const int64_t id = p.data().at("file_id").as_int64();
  const std::string uploadedKey(p.data().at("object_key").as_string());
  HttpReply first = put(p, checked);
  ASSERT_EQ(first.status, 200);
  JSONReply done = complete(id, first.header("etag"), static_cast<int64_t>(checked.size()));
  ASSERT_TRUE(done.success()) << done.message();
  // The completion moves the checked bytes to a new key and points the row at it. From then on the
  // key in the presigned URL is not the one being served.
  const std::string keptKey(done.data().at("object_key").as_string());
  EXPECT_NE(keptKey, uploadedKey);
  EXPECT_EQ(toString(fileRow(id)["object_key"]), keptKey);
  EXPECT_FALSE(store->exists(uploadedKey)) << "the uploaded key is cleared at once";

  // The URL has not expired, so this PUT succeeds and creates the uploaded key again. The kept
  // object, the row's ETag and the index must still show the first zip.
  HttpReply replaced = put(p, swapped);
  EXPECT_EQ(replaced.status, 200) << "the store still takes the URL";
  EXPECT_EQ(store->get(keptKey), checked);
  EXPECT_EQ("\"" + toString(fileRow(id)["etag"]) + "\"", first.header("etag"));
  // The entries are written in the background, so counting them before this wait could find none.
  EXPECT_TRUE(indexedAndSettled(id));
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_archive_entries WHERE file_id = ? AND rel_path = 'lib/a.py'", {id}), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_archive_entries WHERE file_id = ? AND rel_path = 'lib/b.py'", {id}), 0);

  // The record stays although the object was already deleted, because the URL could bring it back,
  // as it just did.
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_storage_leftovers WHERE object_key = ?", {uploadedKey}), 1);
  // The sweep takes its clock as an argument. One second past the quiet period makes the record
  // due without any waiting.
  const int64_t expired = static_cast<int64_t>(std::time(nullptr)) + kLeftoverQuietSeconds + 1;
  ASSERT_TRUE(sweepObjectLeftovers(*db, work->places(), GetConfig().get(), expired));
  EXPECT_FALSE(store->exists(uploadedKey)) << "what the URL wrote later goes with the sweep";
  EXPECT_TRUE(store->exists(keptKey));
}

TEST_F(UploadAPI, AnOversizedObjectIsRefusedAtCompletion) {
  signIn("uploader");
  // Lowers the limit to 1 MB, so that an object of 1048577 bytes is one byte over. The presign
  // below declares 10 bytes and passes, which leaves the completion to find the real size.
  useStorage(store->settings(1));
  JSONReply p = presign("screenshot", "a.png", "image/png", 10);
  ASSERT_TRUE(p.success());
  // Written past the presigned URL, as a client holding the store's keys could.
  std::string etag = store->put(std::string(p.data().at("object_key").as_string()), std::string(1048577, 'x'));
  JSONReply r = complete(p.data().at("file_id").as_int64(), etag, 10);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.message(), text("upload_size_exceeded"));
  EXPECT_EQ(toString(fileRow(p.data().at("file_id").as_int64())["status"]), "pending");
}

TEST_F(UploadAPI, ACompletedArchiveIsIndexed) {
  test::ScopedArchiveIndexQueue indexing(db);
  signIn("uploader");
  std::string why;
  std::string zip = test::makeZip(R"J({"entries": [{"name": "lib/a.py", "data": "print(1)"}]})J", &why);
  ASSERT_FALSE(zip.empty()) << why;
  const int64_t id = uploaded("archive", "code.zip", "application/zip", zip);
  // The result is not checked here, because the next line shows index_error when the index did not
  // get ready.
  indexedAndSettled(id);
  EXPECT_EQ(toString(fileRow(id)["index_status"]), "ready") << toString(fileRow(id)["index_error"]);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_archive_entries WHERE file_id = ?", {id}), 2);
}

// Four files cover the rules: one bound to nothing, one on an item with status 1, one on an item
// with status 2, and an attachment. The first and second can be deleted by their owner, the other
// two cannot.
TEST_F(UploadAPI, DeleteRules) {
  const int64_t owner = signIn("owner");
  const int64_t loose = uploaded("screenshot", "a.png", "image/png", "0123456789");
  const int64_t onPending = uploaded("video", "b.mp4", "video/mp4", "0123456789");
  const int64_t onPublished = uploaded("screenshot", "c.png", "image/png", "0123456789");
  const int64_t attachment = uploaded("attachment", "d.txt", "text/plain", "0123456789");
  auto pending = db->InsertPrepared(
      "INSERT INTO vt_items (user_id, title, status, video_file_id) VALUES (?, 'p', 1, ?)", {owner, onPending});
  auto published = db->InsertPrepared("INSERT INTO vt_items (user_id, title, status) VALUES (?, 'q', 2)", {owner});
  ASSERT_TRUE(pending && published);
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_item_files SET item_id = ? WHERE id = ?", {*pending, onPending}));
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_item_files SET item_id = ? WHERE id = ?", {*published, onPublished}));
  // The keys are read while the rows exist: after a deletion the row can no longer say which
  // object to look for.
  const std::string looseKey = toString(fileRow(loose)["object_key"]);
  const std::string publishedKey = toString(fileRow(onPublished)["object_key"]);

  JSONReply bound = remove(onPublished);
  EXPECT_EQ(bound.status, 403) << "the live item keeps its files";
  EXPECT_TRUE(store->exists(publishedKey));
  // This attachment is bound to no item and its owner is asking, so its kind alone is the reason
  // for the refusal.
  EXPECT_EQ(remove(attachment).status, 403);

  signIn("intruder");
  // Here a foreign file answers 404 where the completion answers 403, so the reply does not tell
  // the other member that the file exists.
  EXPECT_EQ(remove(loose).status, 404) << "another member's file is not found";
  EXPECT_TRUE(store->exists(looseKey));

  // Signs the owner back in by id. The session cookies are written to res, and without take the
  // browser would send the next requests signed out.
  browser = test::Browser();
  http::Response res;
  http::Request req = request("GET", "/");
  ASSERT_TRUE(performLoginSession(req, res, *GetDB(), GetConfig().get(), owner, "owner", false));
  browser.take(res);
  JSONReply gone = remove(loose);
  EXPECT_EQ(gone.status, 200) << gone.message();
  EXPECT_EQ(gone.data().at("file_id").as_int64(), loose);
  EXPECT_TRUE(fileRow(loose).empty());
  EXPECT_FALSE(store->exists(looseKey));

  // A published new version still offers a file bound to the item it replaced, now offline.
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_items SET status = 4 WHERE id = ?", {*published}));
  auto version = db->InsertPrepared(
      "INSERT INTO vt_items (user_id, title, status, replaces_item_id) VALUES (?, 'v', 2, ?)", {owner, *published});
  ASSERT_TRUE(version);
  // The file's own item_id still names the old item, now at status 4. Only this screenshot row
  // ties it to the published version, so a check of item_id alone would let the file go.
  ASSERT_TRUE(
      db->InsertPrepared("INSERT INTO vt_item_screenshots (item_id, file_id) VALUES (?, ?)", {*version, onPublished}));
  EXPECT_EQ(remove(onPublished).status, 403) << "a file a published version offers stays";
  EXPECT_TRUE(store->exists(publishedKey));

  // An item with status 1 does not hold its files. The item survives and its video_file_id becomes
  // NULL, so that it does not point at a deleted row.
  EXPECT_EQ(remove(onPending).status, 200);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_items WHERE id = ? AND video_file_id IS NULL", {*pending}), 1)
      << "the item's reference is cleared";
}

TEST_F(UploadAPI, TheObjectStaysWhenTheRowCannotBeReleased) {
  signIn("owner");
  const int64_t id = uploaded("screenshot", "a.png", "image/png", "0123456789");
  const std::string key = toString(fileRow(id)["object_key"]);
  // The trigger makes every DELETE on vt_item_files fail, so the handler's deletion breaks at the
  // database while the store keeps working.
  ASSERT_TRUE(
      db->UpdatePrepared("CREATE TRIGGER vt_test_refuse BEFORE DELETE ON vt_item_files FOR EACH ROW "
                         "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused by test'"));
  JSONReply r = remove(id);
  // Dropped before the results are checked, so that no failed check can leave behind a trigger
  // that refuses later deletions.
  ASSERT_TRUE(db->UpdatePrepared("DROP TRIGGER IF EXISTS vt_test_refuse"));
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.message(), text("upload_delete_failed"));
  EXPECT_FALSE(fileRow(id).empty());
  EXPECT_TRUE(store->exists(key)) << "the row still names the object, so it must still be there";
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_storage_leftovers WHERE object_key = ?", {key}), 0)
      << "nothing is left to remove";
}

// The object goes only once the deletion has committed. The store was once asked inside the
// transaction: a database lost meanwhile rolled the deletion back and left the row naming an
// object already removed.
TEST_F(UploadAPI, TheObjectGoesOnlyAfterTheDeletionCommitted) {
  signIn("owner");
  const int64_t id = uploaded("screenshot", "a.png", "image/png", "0123456789");
  const std::string key = toString(fileRow(id)["object_key"]);
  R2Config r2 = store->settings();
  // Both links run through proxies, so each can be stopped on its own. The port is what follows
  // the last colon of the endpoint; an earlier colon belongs to the scheme.
  test::CuttableProxy storeLink("127.0.0.1", std::stoi(r2.endpoint.substr(r2.endpoint.rfind(':') + 1)));
  r2.endpoint = "http://127.0.0.1:" + std::to_string(storeLink.port());
  useStorage(r2);
  test::CuttableProxy databaseLink(suiteConfig_->host, std::stoi(suiteConfig_->port));
  DatabaseConfig viaLink = *suiteConfig_;
  viaLink.host = "127.0.0.1";
  viaLink.port = std::to_string(databaseLink.port());
  auto linked = OpenMySQL(viaLink);
  ASSERT_TRUE(linked) << linked.error().message;
  // Kept for the checks at the end, because the linked connection will be cut.
  const std::shared_ptr<Database> direct = db;
  db = *linked;  // the handler's database

  // With the store link held, the handler stops at the moment it asks for the object's deletion.
  // The database can then be cut at exactly that point.
  storeLink.hold();
  // The removal blocks until the store link is resumed, so it needs a thread of its own while this
  // one works the proxies.
  std::future<JSONReply> reply = std::async(std::launch::async, [&] { return remove(id); });
  // The order matters: once the store has been asked, the deletion must already be committed, and
  // cutting the database can no longer undo it. Cut any earlier, the test would show only that a
  // lost database fails.
  ASSERT_TRUE(storeLink.waitForAccepted(1)) << "the store is asked";
  databaseLink.cut();
  storeLink.resume();
  // The other thread uses db, so its reply is awaited before db is switched back to the direct
  // connection.
  const JSONReply r = reply.get();
  db = direct;

  EXPECT_EQ(r.status, 200) << r.message();
  EXPECT_TRUE(fileRow(id).empty());
  EXPECT_FALSE(store->exists(key));
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_storage_leftovers WHERE object_key = ?", {key}), 1)
      << "the record the lost database could not drop stays for the sweep, which finds the object gone";
}

// A store that accepted and never answered once held a worker per call for 30 to 90 seconds, and
// one member could take them all.
TEST_F(UploadAPI, AHangingStoreHoldsOnlyAFewWorkers) {
  signIn("uploader");
  std::vector<int64_t> ids;
  // Three uploads are prepared while the store still works: two to occupy the slots and a third to
  // find them taken.
  for (int i = 0; i < 3; ++i) {
    JSONReply p = presign("screenshot", "a.png", "image/png", 10);
    ASSERT_TRUE(p.success()) << p.message();
    ids.push_back(p.data().at("file_id").as_int64());
  }
  // Accepts connections and gives no answer until release is called, so a completion sent to it
  // stays waiting on the store.
  test::HangingServer hanging;
  R2Config r2 = store->settings();
  r2.endpoint = hanging.url();
  useStorage(r2);

  // Builds the whole request, with its context, on the test's own thread. The calls below then
  // share neither the browser nor send.
  auto completeRequest = [&](int64_t id) {
    http::Request req = request("POST", "/api/upload/complete");
    req.body = "{\"file_id\": " + std::to_string(id) + ", \"etag\": \"e\", \"size_bytes\": 10}";
    req.headers.set("Content-Type", "application/json");
    return withContext(std::move(req));
  };
  // Each thread writes only its own element, and the vector is read after the joins, so no lock is
  // needed.
  std::vector<int> held(2);
  std::vector<std::thread> calls;
  for (int i = 0; i < 2; ++i) {
    // The init capture runs here and not in the new thread, so each request is complete before its
    // thread starts. The lambda is mutable because the handler works on that captured request.
    calls.emplace_back([&, i, req = completeRequest(ids[i])]() mutable {
      LocaleBinding bound("en");
      http::Response res;
      test::callHandler(HandleAPIUploadComplete, req, res);
      held[i] = res.status;
    });
  }
  // Both calls have reached the store and hold their slots. Without this wait the third request
  // could take a slot itself and hang instead of being refused.
  ASSERT_TRUE(hanging.waitForAccepted(2));

  // The third call must be turned away at once, with a hint when to retry, and not queue behind
  // the two that hang. Its row stays pending, so the upload can still be completed later.
  http::Response busy = send(HandleAPIUploadComplete, completeRequest(ids[2]));
  EXPECT_EQ(busy.status, 503) << busy.body;
  EXPECT_EQ(busy.headers.get("Retry-After"), "5");
  EXPECT_NE(busy.body.find(text("upload_store_busy")), std::string::npos) << busy.body;
  EXPECT_EQ(remove(ids[2]).status, 503) << "deleting uses the same bound";
  EXPECT_EQ(toString(fileRow(ids[2])["status"]), "pending");

  // Ends the two waiting calls. They had their slots and the store failed them, so they answer
  // 502, unlike the 503 of a call that got no slot.
  hanging.release();
  for (std::thread& t : calls) t.join();
  EXPECT_EQ(held, (std::vector<int>{502, 502})) << "a store that fails is a failure";
  // The store is still broken, so this fails too, but a 502 shows that the call got a slot. A slot
  // that was not given back would have made it 503.
  EXPECT_EQ(complete(ids[2], "e", 10).status, 502) << "the slots are free again";
}

// A store that cannot delete the object now leaves it to the sweep: the row goes, the object is
// recorded, and once the store answers the sweep deletes it. (Deleting an upload on a dead store
// once answered success and left the object behind for good.)
TEST_F(UploadAPI, AnObjectTheStoreCannotDeleteNowIsLeftToTheSweep) {
  signIn("owner");
  const int64_t id = uploaded("screenshot", "a.png", "image/png", "0123456789");
  const std::string key = toString(fileRow(id)["object_key"]);
  test::HangingServer dead;
  // Released before its first use, so calls to this store fail quickly and do not hang.
  dead.release();
  R2Config r2 = store->settings();
  r2.endpoint = dead.url();
  useStorage(r2);
  JSONReply r = remove(id);
  // Read after the removal, which stamps its record with its own clock read: a clock read before
  // it could fall a second short of the stamp, and the sweep would find the record still quiet.
  const int64_t removed = static_cast<int64_t>(std::time(nullptr));
  // The member sees success, since the row is gone and the object has a record. The value attempts
  // = 1 shows that the removal tried the store once itself before leaving the rest to the sweep.
  EXPECT_EQ(r.status, 200) << r.message();
  EXPECT_TRUE(fileRow(id).empty());
  EXPECT_TRUE(store->exists(key));
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_storage_leftovers WHERE object_key = ? AND attempts = 1", {key}), 1);

  // Brings the working store back, so that the sweep can reach the object. The time passed to it
  // is one second past the record's quiet period.
  useStorage(store->settings());
  auto swept = sweepObjectLeftovers(*db, work->places(), GetConfig().get(), removed + kLeftoverQuietSeconds + 1);
  ASSERT_TRUE(swept) << swept.error().message;
  EXPECT_FALSE(store->exists(key));
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_storage_leftovers WHERE object_key = ?", {key}), 0);
}

// Abandoned and never-bound uploads once stayed for ever, rows and objects alike.
TEST_F(UploadAPI, TheSweepRemovesStaleUploadsWithTheirObjects) {
  const int64_t owner = signIn("owner");
  // A fixed clock, used both for created_at and for the sweep, so every age is exact: a row of age
  // 2 * day was created at 2000000000 - 172800.
  const int64_t now = 2000000000;
  const int64_t day = 24 * 3600;
  auto item = db->InsertPrepared("INSERT INTO vt_items (user_id, title, status) VALUES (?, 'x', 1)", {owner});
  ASSERT_TRUE(item);
  struct Case {
    const char* name;
    const char* kind;
    const char* status;
    int64_t age;
    Value itemID;
    bool swept;
  };
  // Pending rows go sooner than finished ones: at two days a pending upload is swept and a
  // finished one stays, at eight days the finished one goes too. A bound file and an article's
  // image stay even at 30 days.
  const Case cases[] = {
      {"abandoned upload", "screenshot", "pending", 2 * day, Value(), true},
      {"upload in progress", "archive", "pending", 3600, Value(), false},
      {"finished, never used", "video", "ready", 8 * day, Value(), true},
      {"finished, form still open", "screenshot", "ready", 2 * day, Value(), false},
      {"bound to an item", "screenshot", "ready", 30 * day, Value(*item), false},
      {"an article's image", "article_image", "ready", 30 * day, Value(), false},
  };
  std::vector<std::pair<int64_t, std::string>> rows;
  for (const Case& c : cases) {
    // Every row gets a real object under its own key, so that the fate of row and object can be
    // checked separately.
    const std::string key = test::UploadStore::uniqueKey(".bin");
    store->put(key, "bytes");
    auto id = db->InsertPrepared(
        "INSERT INTO vt_item_files (item_id, user_id, kind, storage, bucket, object_key, original_filename, "
        "size_bytes, "
        "content_type, status, created_at) VALUES (?, ?, ?, 'r2', ?, ?, 'f', 5, 'x', ?, ?)",
        {c.itemID, owner, c.kind, store->bucket(), key, c.status, now - c.age});
    ASSERT_TRUE(id) << id.error().message;
    // Kept in the order of cases, because the check below pairs rows[i] with cases[i].
    rows.emplace_back(*id, key);
  }

  auto swept = sweepStaleUploads(*db, work->places(), GetConfig().get(), now);
  ASSERT_TRUE(swept) << swept.error().message;
  // The result counts the uploads removed, here the abandoned one and the finished one that was
  // never used.
  EXPECT_EQ(*swept, 2);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(fileRow(rows[i].first).empty(), cases[i].swept);
    EXPECT_EQ(store->exists(rows[i].second), !cases[i].swept);
  }
  EXPECT_EQ(*sweepStaleUploads(*db, work->places(), GetConfig().get(), now), 0) << "nothing left to do";

  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_storage_leftovers"), 0) << "the objects went, and their records";

  // An object the store cannot remove now is left to the leftover sweep; its row goes.
  auto late = db->InsertPrepared(
      "INSERT INTO vt_item_files (user_id, kind, storage, bucket, object_key, original_filename, size_bytes, "
      "content_type, status, created_at) VALUES (?, 'video', 'r2', ?, 'test/k.bin', 'f', 5, 'x', 'pending', ?)",
      {owner, store->bucket(), now - 2 * day});
  ASSERT_TRUE(late);
  // A released server again fails the store's calls at once. The row is two days old and pending,
  // so it is due at the same fixed clock.
  test::HangingServer dead;
  dead.release();
  R2Config r2 = store->settings();
  r2.endpoint = dead.url();
  useStorage(r2);
  // The upload counts as swept although its object could not be deleted: the row is gone, and a
  // record with one failed attempt takes over the key.
  EXPECT_EQ(*sweepStaleUploads(*db, work->places(), GetConfig().get(), now), 1);
  EXPECT_TRUE(fileRow(*late).empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_storage_leftovers WHERE object_key = 'test/k.bin' AND attempts = 1"), 1);
}

// The sweep removes an object only once its row's deletion has committed: a row it cannot delete
// (or one bound to an item meanwhile) keeps its object. The object was once removed first.
TEST_F(UploadAPI, TheSweepKeepsTheObjectOfARowItCannotDelete) {
  const int64_t owner = signIn("owner");
  const int64_t now = 2000000000;
  const std::string key = test::UploadStore::uniqueKey(".bin");
  store->put(key, "bytes");
  auto id = db->InsertPrepared(
      "INSERT INTO vt_item_files (user_id, kind, storage, bucket, object_key, original_filename, size_bytes, "
      "content_type, status, created_at) VALUES (?, 'video', 'r2', ?, ?, 'f', 5, 'x', 'pending', ?)",
      {owner, store->bucket(), key, now - 2 * 24 * 3600});
  ASSERT_TRUE(id) << id.error().message;
  // The row is old enough to be swept, so the trigger is the only thing that keeps it.
  ASSERT_TRUE(
      db->UpdatePrepared("CREATE TRIGGER vt_test_refuse BEFORE DELETE ON vt_item_files FOR EACH ROW "
                         "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused by test'"));
  auto swept = sweepStaleUploads(*db, work->places(), GetConfig().get(), now);
  ASSERT_TRUE(db->UpdatePrepared("DROP TRIGGER IF EXISTS vt_test_refuse"));
  // The refused deletion is reported as an error and not as a count of 0, so a caller can tell it
  // from having nothing to do.
  EXPECT_FALSE(swept);
  EXPECT_FALSE(fileRow(*id).empty());
  EXPECT_TRUE(store->exists(key)) << "the row still names the object";
  // A record here would be wrong: the row still owns the object, and a later leftover sweep would
  // delete it from under that row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_storage_leftovers"), 0);
}

}  // namespace
}  // namespace vt::accounts

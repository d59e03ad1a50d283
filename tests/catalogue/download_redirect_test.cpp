/*
 * Exercises the item download route from the helper functions that build its links up to whole
 * requests answered by the handlers. The fixture gives item 5 a row with a stored file and a
 * mirror plus a mirror-only row, and starts with storage off. Tests then change settings, rows,
 * orders or storage and send a request through download(). They read the decision from the status
 * and the Location header, and its bookkeeping from vt_download_logs and download_count. Storage
 * settings also live in a runtime cache that must follow each change of configuration, so tests
 * switch storage through storage() before sending requests.
 */
#include "catalogue/download_redirect.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <unistd.h>

#include <chrono>
#include <ctime>

#include "catalogue/download_worker_url.h"
#include "db/transaction.h"
#include "item_test_support.h"
#include "platform/base/format.h"
#include "platform/http/escape.h"
#include "platform/net/http_client.h"
#include "services/downloads/download_views.h"
#include "services/storage/r2_object_store.h"
#include "services/storage/r2_settings.h"
#include "stores/items/item_reads.h"
#include "support/storage_test_support.h"
#include "support/test_call.h"

namespace vt::catalogue {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;
using namespace vt::net;

namespace {

// Computes the expected signature separately from the code under test. SHA-256 sets n to 32, so
// the result has 64 hex digits; %02x keeps the leading zero of a small byte, for example 0a.
std::string hmacHex(std::string_view key, std::string_view message) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
       message.size(), out, &n);
  std::string hex;
  for (unsigned int i = 0; i < n; ++i) hex += strf("%02x", out[i]);
  return hex;
}

TEST(WorkerDownloadURL, PathNameAndSignature) {
  // Spaces around the base and slashes at both ends of the key are dropped. The same space in the
  // name becomes %20 in the path but + in the query, and an empty name falls back to the last part
  // of the key.
  std::string url = buildR2WorkerDownloadURL(" https://cdn.example/dl/ ", "/2026/01/02/ab cd.zip/", "");
  EXPECT_EQ(url, "https://cdn.example/dl/2026/01/02/ab%20cd.zip?download=ab+cd.zip");
  // An explicit name is trimmed and wins over the key's last part. In the path, : @ & = + $ stay
  // as they are, while ! becomes %21.
  EXPECT_EQ(buildR2WorkerDownloadURL("https://c.example", "a/x:y@z&=+$!.zip", " Mein Paket.zip "),
            "https://c.example/a/x:y@z&=+$%21.zip?download=Mein+Paket.zip");
  // A last part of "." cannot serve as a file name, so the name falls back to download.bin while
  // the path keeps the key.
  EXPECT_EQ(buildR2WorkerDownloadURL("https://c.example", "dir/.", ""),
            "https://c.example/dir/.?download=download.bin");
  // Without a base, or with a key that has nothing left after trimming, the result is an empty
  // string rather than a partial link.
  EXPECT_EQ(buildR2WorkerDownloadURL("", "k", ""), "");
  EXPECT_EQ(buildR2WorkerDownloadURL("https://c.example", " / ", ""), "");

  // The expiry is the given time plus the lifetime: 1700000000 + 60 = 1700000060. The signed
  // message is the unescaped path without its leading slash, a newline and the expiry, so the
  // download name is not covered by the signature. The secret is trimmed first.
  std::string signedURL = signWorkerDownloadURL(" s3cret ", url, 60, 1700000000);
  std::string e = "1700000060";
  EXPECT_EQ(signedURL, "https://cdn.example/dl/2026/01/02/ab%20cd.zip?download=ab+cd.zip&e=" + e +
                           "&sig=" + hmacHex("s3cret", "dl/2026/01/02/ab cd.zip\n" + e));
  // Earlier values are replaced, and the query comes out in name order.
  EXPECT_EQ(signWorkerDownloadURL("k", "https://c.example/o?z=1&sig=old&e=1", 10, 100),
            "https://c.example/o?e=110&sig=" + hmacHex("k", "o\n110") + "&z=1");
  // With no secret the link comes back unsigned and otherwise unchanged. The next case does the
  // same for a link whose path names no object.
  EXPECT_EQ(signWorkerDownloadURL("", url, 60, 1), url);
  EXPECT_EQ(signWorkerDownloadURL("k", "https://c.example/", 60, 1), "https://c.example/");
}

// A target is trimmed, then kept if it is a local path or an http(s) URL, with the scheme matched
// in any case and returned as written. "//evil.test/x" starts with a slash, but a browser reads it
// as another host, so it gets the blocked page like other schemes do.
TEST(DownloadRedirectTargets, OnlyLocalPathsAndWebURLs) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"", "/page/download-blocked"},
               {" /help ", "/help"},
               {"/", "/"},
               {"//evil.test/x", "/page/download-blocked"},
               {"HTTPS://x.test/a", "HTTPS://x.test/a"},
               {"http://x.test", "http://x.test"},
               {"ftp://x.test", "/page/download-blocked"},
               {"javascript:alert(1)", "/page/download-blocked"}};
  for (const Case& c : cases) EXPECT_EQ(safePublicRedirectTarget(c.in), c.out) << c.in;
}

// The download decisions on item 5 with a file row and a mirror row, against the test store.
class Downloads : public test::ItemPagesTest {
 protected:
  // GoogleTest does not stop a derived SetUp when the base one skips or fails, so that has to be
  // checked here before db is used.
  void SetUp() override {
    ItemPagesTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Three files cover the cases: 60 is ready and belongs to item 5, 61 is ready but belongs to
    // item 3, and 62 belongs to item 5 but is still pending.
    ASSERT_TRUE(db->InsertPrepared(
        "INSERT INTO vt_item_files (id, item_id, user_id, kind, object_key, original_filename, size_bytes, status) "
        "VALUES (60, 5, 1, 'archive', ?, 'pkg.zip', 5, 'ready'), (61, 3, 1, 'archive', 'other.zip', '', 5, 'ready'), "
        "(62, 5, 1, 'archive', 'late.zip', '', 5, 'pending')",
        {objectKey_}));
    // Row 0 offers file 60 with a mirror; row 1 has file id 0, meaning no file, and offers only
    // its mirror.
    storeRows({{60, "https://mirror.test/pkg.zip", ""}, {0, "https://mirror.test/second.zip", ""}});
    storage(false);
  }
  // The runtime cache outlives the fixture object, so it is rebuilt without this test's
  // configuration. This comes before the base teardown because the merge still reads through db.
  void TearDown() override {
    SyncR2RuntimeCache(mergeR2FromDBAndConfig(*db, nullptr));
    ItemPagesTest::TearDown();
  }

  // Replaces the whole list for item 5 in one transaction. Row numbers in requests are positions
  // in this list, starting at 0.
  void storeRows(const downloads::DownloadRows& rows) {
    ASSERT_TRUE(withTransaction(*db, [&](Transaction& tx) { return stores::replaceItemDownloadRows(tx, 5, rows); }));
  }

  // Storage configured against the test store, or not at all.
  bool storage(bool on, int64_t presignSeconds = 0) {
    // Returns false before changing anything when the test store's environment is missing, which
    // lets a test skip itself. A presignSeconds of 0 leaves the link lifetime to the default, seen
    // as 900 seconds further down.
    Config c = test::siteConfig();
    auto env = test::s3TestEnv();
    if (on && !env) return false;
    if (on) {
      R2Config r2;
      r2.endpoint = env->endpoint;
      r2.bucket = env->bucket;
      r2.accessKeyID = env->accessKey;
      r2.secretAccessKey = env->secretKey;
      r2.presignSeconds = presignSeconds;
      c.r2 = r2;
    }
    config_.reset();
    config_.emplace(c);
    // The cache has to change together with config_. With storage off it is merged from the
    // database alone, so credentials from an earlier storage(true) do not linger.
    SyncR2RuntimeCache(mergeR2FromDBAndConfig(*db, on ? &c : nullptr));
    return true;
  }

  // Uploads through a presigned PUT to the key that file 60 carries. It dereferences the
  // environment unchecked, so call it only after storage(true) has returned true.
  void putObject(const std::string& body) {
    auto env = test::s3TestEnv();
    auto presigner = NewR2Presigner(env->endpoint, "", env->accessKey, env->secretKey, env->bucket);
    ASSERT_TRUE(presigner);
    auto put = presigner->PresignPut(objectKey_, "", std::chrono::seconds(60));
    ASSERT_TRUE(put);
    OutgoingRequest out;
    out.method = "PUT";
    out.url = put->url;
    out.body = body;
    auto reply = sendRequest(out, test::testCall());
    ASSERT_TRUE(reply && reply->ok()) << (reply ? reply->body : reply.error().message);
  }

  // The referer "same" stands for a page on the site itself, an empty string sends none, and
  // anything else is sent as given. The x in the path is only a placeholder: the item comes from
  // the id path value.
  http::Response download(const test::Visitor& who, const std::string& query = "", const std::string& referer = "same",
                          const std::string& method = "GET") {
    http::Request req = request(who, method, "/item/x/download" + query, {{"id", ref(5)}});
    if (referer == "same") {
      req.headers.set("Referer", "http://example.test/soft/" + ref(5));
    } else if (!referer.empty()) {
      req.headers.set("Referer", referer);
    }
    return call(HandleItemDownloadRedirect, std::move(req));
  }

  std::string location(const http::Response& res) { return res.headers.get("Location"); }
  int64_t logs() { return count("SELECT COUNT(*) FROM vt_download_logs WHERE item_id = 5"); }

  // Never one an earlier test, repetition or test process left in the shared store.
  static std::string unusedObjectKey() {
    // The counter separates tests within one process, while the time and process id separate runs.
    // The space in the key is deliberate input for the escaping checks on worker links.
    static int made = 0;
    return strf("items/5/pkg %lld-%d-%d.zip", static_cast<long long>(std::time(nullptr)), static_cast<int>(getpid()),
                ++made);
  }
  // Initialised once per fixture object, and GoogleTest makes one for each test, so the file row
  // from SetUp and the upload in putObject agree on the key.
  const std::string objectKey_ = unusedObjectKey();
};

// The host is compared without regard to case but including the port, so example.test:8080 is
// refused. Sec-Fetch-Site is tried here only where no Referer is sent; it is trimmed and matched
// in any case.
TEST_F(Downloads, RefererRule) {
  struct Case {
    const char* name;
    std::string referer;
    std::string secFetch;
    bool passes;
  } cases[] = {
      {"same host", "http://example.test/soft/x", "", true},
      {"same host, other case", "HTTP://EXAMPLE.TEST/x", "", true},
      {"other host", "https://other.test/x", "", false},
      {"same host, other port", "http://example.test:8080/x", "", false},
      {"no referer, same-origin fetch", "", " Same-Origin ", true},
      {"no referer, cross-site fetch", "", "cross-site", false},
      {"no referer at all", "", "", false},
      {"not a URL", "::::", "", false},
  };
  for (const Case& c : cases) {
    http::Request req = test::getRequest("/item/x/download");
    if (!c.referer.empty()) req.headers.set("Referer", c.referer);
    if (!c.secFetch.empty()) req.headers.set("Sec-Fetch-Site", c.secFetch);
    EXPECT_EQ(downloadRefererAllowed(req, *db), c.passes) << c.name;
  }
  // With the check off, even a request carrying neither header passes.
  setting("download_check_referer", "off");
  EXPECT_TRUE(downloadRefererAllowed(test::getRequest("/x"), *db));
}

// The guest breaks two rules at once, a foreign referer and a missing sign-in, so the target shows
// which one is applied first.
TEST_F(Downloads, RefusedRefererComesBeforeSignIn) {
  setting("download_need_login", "1");
  struct Case {
    const char* setting;
    const char* target;
  } cases[] = {{"", "/page/download-blocked"},
               {"//evil.test", "/page/download-blocked"},
               {"evil.test/x", "/page/download-blocked"},
               {"/help", "/help"},
               {"https://x.test/why", "https://x.test/why"}};
  for (const Case& c : cases) {
    setting("download_illegal_referer_redirect", c.setting);
    auto r = download(guest(), "", "https://other.test/");
    EXPECT_EQ(r.status, 302) << c.setting;
    EXPECT_EQ(location(r), c.target) << c.setting;
  }
  // Once the referer check is off, the sign-in rule is reached. The login link carries the
  // download path, escaped, so the visitor can return to it.
  setting("download_check_referer", "0");
  auto r = download(guest(), "", "https://other.test/");
  const std::string secret = test::siteConfig().app.itemURLSecret;
  EXPECT_EQ(location(r), "/login?redirect=" + http::queryEscape(downloads::downloadPathForItem(5, secret)));
  // None of the six redirects above led to a file, so none may leave a log row.
  EXPECT_EQ(logs(), 0);
}

TEST_F(Downloads, PaidItems) {
  // Access mode 1 makes the item depend on an order with status 1 by the same user.
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_items SET access_mode = 1 WHERE id = 5"));
  auto guestTry = download(guest());
  EXPECT_EQ(guestTry.status, 302);
  EXPECT_TRUE(location(guestTry).starts_with("/login?redirect=")) << "a guest signs in even without the setting";

  test::Visitor buyer = signIn("buyer");
  auto unpaid = download(buyer);
  EXPECT_EQ(unpaid.status, 403);
  EXPECT_EQ(unpaid.body, text("item_download_pay_required") + "\n");
  ASSERT_TRUE(db->InsertPrepared("INSERT INTO vt_orders (user_id, item_id, status) VALUES (?, 5, 0)", {buyer.id}));
  EXPECT_EQ(download(buyer).status, 403) << "an unpaid order does not count";
  // The unpaid order stays in place beside this one, so a single paid order is enough whatever
  // other orders exist.
  ASSERT_TRUE(db->InsertPrepared("INSERT INTO vt_orders (user_id, item_id, status) VALUES (?, 5, 1)", {buyer.id}));
  auto paid = download(buyer);
  EXPECT_EQ(paid.status, 302);
  EXPECT_EQ(location(paid), "https://mirror.test/pkg.zip");
  // The buyer made three requests, but the two answered with 403 are not logged.
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_download_logs WHERE item_id = 5 AND user_id = ?", {buyer.id}), 1);
}

// A failed paid-order read neither sends the file nor refuses it as unpaid: it is the error page.
TEST_F(Downloads, AFailedPaidOrderReadIsAnError) {
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_items SET access_mode = 1 WHERE id = 5"));
  test::Visitor buyer = signIn("paidbuyer");
  ASSERT_TRUE(db->InsertPrepared("INSERT INTO vt_orders (user_id, item_id, status) VALUES (?, 5, 1)", {buyer.id}));
  ASSERT_TRUE(db->UpdatePrepared("RENAME TABLE vt_orders TO vt_orders_away"));
  auto res = download(buyer);
  // The table is put back before the answer is checked, so a failed expectation cannot leave it
  // renamed.
  ASSERT_TRUE(db->UpdatePrepared("RENAME TABLE vt_orders_away TO vt_orders"));
  EXPECT_EQ(res.status, 500);
  EXPECT_EQ(location(res), "");
  EXPECT_NE(res.body.find(text("error_internal_title")), std::string::npos);
  EXPECT_EQ(logs(), 0);
}

// A failed check of today's downloads is logged and the download goes ahead, counted.
TEST_F(Downloads, AFailedCountCheckStillDownloadsAndCounts) {
  // With the whole log table gone, both the look-up of today's downloads and the new log row have
  // nowhere to go, yet the visitor is still redirected and download_count still rises.
  ASSERT_TRUE(db->UpdatePrepared("RENAME TABLE vt_download_logs TO vt_download_logs_away"));
  auto res = download(guest());
  ASSERT_TRUE(db->UpdatePrepared("RENAME TABLE vt_download_logs_away TO vt_download_logs"));
  EXPECT_EQ(res.status, 302);
  EXPECT_EQ(location(res), "https://mirror.test/pkg.zip");
  EXPECT_EQ(count("SELECT download_count FROM vt_items WHERE id = 5"), 1);
}

// With storage off, a ready file cannot be sent, so each row stands or falls by its mirror. Two
// rows exist, so 0 and 1 are valid while 2 and -1 are out of range and give 404.
TEST_F(Downloads, RowChoiceWithoutStorage) {
  struct Case {
    std::string query;
    int status;
    std::string location;
  } cases[] = {
      {"", 302, "https://mirror.test/pkg.zip"},          // the ready file's row, then its mirror
      {"?row=abc", 302, "https://mirror.test/pkg.zip"},  // not a number: row 0
      {"?row=1", 302, "https://mirror.test/second.zip"}, {"?row=2", 404, ""}, {"?row=-1", 404, ""},
  };
  for (const Case& c : cases) {
    auto r = download(guest(), c.query);
    EXPECT_EQ(r.status, c.status) << c.query;
    EXPECT_EQ(location(r), c.location) << c.query;
    if (c.status == 404) {
      EXPECT_EQ(r.body, text("item_download_unavailable") + "\n");
    }
  }
  // Five requests were made, but only the three redirects are logged; the two 404 answers are not.
  EXPECT_EQ(logs(), 3);
  EXPECT_EQ(count("SELECT download_count FROM vt_items WHERE id = 5"), 1) << "one guest address counts once a day";
  EXPECT_EQ(
      count("SELECT COUNT(*) FROM vt_download_logs WHERE item_id = 5 AND user_id IS NULL AND ip = '198.51.100.7'"), 3);

  storeRows({{60, "", ""}});
  EXPECT_EQ(download(guest()).status, 404) << "a ready file without storage and without a mirror";
  // File 61 belongs to item 3, so it is passed over and the row's own mirror is used.
  storeRows({{61, "https://mirror.test/fallback.zip", ""}});
  EXPECT_EQ(location(download(guest(), "?row=0")), "https://mirror.test/fallback.zip");
  storeRows({});
  // The columns on the item must be cleared too, because without stored rows the list is built
  // from archive_file_id and download_url.
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_items SET archive_file_id = NULL, download_url = NULL WHERE id = 5"));
  EXPECT_EQ(download(guest()).status, 404) << "no rows at all";
}

// The ranking counts each visitor once a day per item; every download is still logged.
TEST_F(Downloads, CountsEachVisitorOnceADay) {
  // Builds the request itself instead of using download(), because each step needs its own remote
  // address.
  auto from = [&](const test::Visitor& who, const std::string& address) {
    http::Request req = request(who, "GET", "/item/x/download", {{"id", ref(5)}});
    req.headers.set("Referer", "http://example.test/soft/" + ref(5));
    req.remoteAddr = address;
    EXPECT_EQ(call(HandleItemDownloadRedirect, std::move(req)).status, 302);
  };
  const test::Visitor member = signIn("downloader");
  struct Step {
    const char* name;
    test::Visitor who;
    std::string address;
    int64_t countAfter;
  };
  // Guests are told apart by address without the port, so a new port or visitor key changes
  // nothing. Members are told apart by account, so the member counts on a guest's address but not
  // again from elsewhere.
  const Step steps[] = {
      {"a guest", guest(), "198.51.100.7:1000", 1},
      {"the same guest address again, another key", guest(std::string(32, 'k')), "198.51.100.7:2000", 1},
      {"a guest from another address", guest(), "203.0.113.9:1000", 2},
      {"a member on the first guest's address", member, "198.51.100.7:3000", 3},
      {"the member again from elsewhere", member, "203.0.113.50:1000", 3},
  };
  for (const Step& step : steps) {
    from(step.who, step.address);
    EXPECT_EQ(count("SELECT download_count FROM vt_items WHERE id = 5"), step.countAfter) << step.name;
  }
  EXPECT_EQ(logs(), 5);
  // Moves the log rows back by a day and one second (86400 + 1) instead of waiting. The next
  // download then falls outside the day, and the count goes from 3 to 4.
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_download_logs SET created_at = created_at - 86401"));
  from(guest(), "198.51.100.7:1000");
  EXPECT_EQ(count("SELECT download_count FROM vt_items WHERE id = 5"), 4) << "a day later the address counts again";
}

TEST_F(Downloads, StoredFileThroughPresignAndWorker) {
  if (!storage(true, 60)) GTEST_SKIP() << "VANTREL_TEST_S3_* is not set";
  // Nothing stored yet: the store's refusal is not a download; the row's mirror stands in, and
  // without one the site answers itself.
  EXPECT_EQ(location(download(guest())), "https://mirror.test/pkg.zip");
  EXPECT_EQ(logs(), 1);
  storeRows({{60, "", ""}});
  EXPECT_EQ(download(guest()).status, 404);
  EXPECT_EQ(logs(), 1) << "a failed download is not counted";
  storeRows({{60, "https://mirror.test/pkg.zip", ""}, {0, "https://mirror.test/second.zip", ""}});
  putObject("hello");

  // The object now exists, so the stored file is preferred although row 0 still has a mirror.
  auto r = download(guest());
  ASSERT_EQ(r.status, 302) << r.body;
  std::string url = location(r);
  EXPECT_NE(url.find("X-Amz-Expires=60"), std::string::npos) << url;
  EXPECT_NE(url.find("response-content-disposition=attachment"), std::string::npos) << url;
  // The link with the attachment name (filename*=UTF-8''pkg.zip) passes the store's signature check.
  OutgoingRequest get;
  get.url = url;
  auto fetched = sendRequest(get, test::testCall());
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->status, 200) << fetched->body;
  EXPECT_EQ(fetched->body, "hello");
  EXPECT_EQ(fetched->header("content-disposition"), "attachment; filename=\"pkg.zip\"; filename*=UTF-8''pkg.zip");
  EXPECT_EQ(logs(), 2);

  // Row 0 names item 3's file but has a mirror to fall back on; row 1 names a pending file and has
  // none, so it ends in 404.
  storeRows({{61, "https://mirror.test/fallback.zip", ""}, {62, "", ""}});
  EXPECT_EQ(location(download(guest(), "?row=0")), "https://mirror.test/fallback.zip")
      << "another item's file is never served";
  EXPECT_EQ(download(guest(), "?row=1").status, 404) << "a pending file";

  // Without a mirror the answer can only come from storage. A public base together with a worker
  // secret switches the link from presigned to signed for the worker.
  storeRows({{60, "", ""}});
  setting("r2_public_base", "https://cdn.example/dl/");
  setting("r2_worker_download_secret", "  w-secret ");
  // The handler reads the clock itself, so the times before and after the call bracket the expiry
  // it may have chosen.
  const int64_t before = static_cast<int64_t>(std::time(nullptr));
  std::string worker = location(download(guest(), "", "same", "HEAD"));
  const int64_t after = static_cast<int64_t>(std::time(nullptr));
  ASSERT_TRUE(worker.starts_with("https://cdn.example/dl/items/5/pkg%20")) << worker;
  EXPECT_NE(worker.find("?download=pkg.zip&e="), std::string::npos) << worker;
  size_t e = worker.find("&e=");
  ASSERT_NE(e, std::string::npos);
  // Skips the three characters of "&e="; stoll stops at the next &, so the signature behind the
  // number is ignored.
  int64_t expiry = std::stoll(worker.substr(e + 3));
  EXPECT_GE(expiry, before + 60);  // a minute from the moment the request was answered
  EXPECT_LE(expiry, after + 60);
  // The signed path joins the base's own path, dl, with the raw key, in which the space is not
  // escaped.
  std::string expected = "dl/" + objectKey_ + "\n" + std::to_string(expiry);
  EXPECT_NE(worker.find("&sig=" + hmacHex("w-secret", expected)), std::string::npos) << worker;
  // The four are the first mirror redirect, the presigned link, the fallback mirror and this HEAD;
  // the 404 answers add none.
  EXPECT_EQ(logs(), 4) << "HEAD downloads are logged like GET";

  // With no worker secret the link is presigned again, although r2_public_base is still set, and
  // the unset lifetime comes out as 900 seconds.
  storage(true, 0);
  setting("r2_worker_download_secret", "");
  std::string presigned = location(download(guest()));
  EXPECT_NE(presigned.find("X-Amz-Expires=900"), std::string::npos) << presigned;
}

// Item 5 as a new version of item 3, naming item 3's archive 61, which stays bound to item 3.
TEST_F(Downloads, ANewVersionOffersTheFilesOfTheItemsItReplaces) {
  if (!storage(true)) GTEST_SKIP() << "VANTREL_TEST_S3_* is not set";
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_item_files SET object_key = ? WHERE id = 61", {objectKey_}));
  putObject("shared");
  storeRows({{61, "", ""}});
  // Asks what the item page would offer, so that page and download route are held to the same
  // rule.
  auto offered = [&](int64_t itemID) {
    auto item = stores::itemByID(*db, itemID);
    const std::string secret = test::siteConfig().app.itemURLSecret;
    return downloads::buildPublicDownloadRowViews(*db, itemID, **item, secret).value().anyReady;
  };
  EXPECT_EQ(download(guest()).status, 404) << "item 3's archive, while item 5 is unrelated to it";
  EXPECT_FALSE(offered(5));

  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_items SET replaces_item_id = 3 WHERE id = 5"));
  auto shared = download(guest());
  ASSERT_EQ(shared.status, 302) << shared.body;
  EXPECT_TRUE(location(shared).starts_with(test::s3TestEnv()->endpoint)) << location(shared);
  EXPECT_TRUE(offered(5));
  EXPECT_EQ(count("SELECT item_id FROM vt_item_files WHERE id = 61"), 3) << "the file stays with item 3";

  // A version of the version still offers it; the replaced item never offers its versions' files.
  ASSERT_TRUE(withTransaction(*db, [&](Transaction& tx) {
    return stores::replaceItemDownloadRows(tx, 6, {{61, "", ""}});
  }));
  // Makes a chain in which 6 replaces 5 and 5 replaces 3, so file 61 must be found two steps away.
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_items SET replaces_item_id = 5 WHERE id = 6"));
  EXPECT_TRUE(offered(6));
  ASSERT_TRUE(withTransaction(*db, [&](Transaction& tx) {
    // File 60 belongs to item 5, which replaces item 3. Sharing runs only from a replaced item to
    // its newer versions, so item 3 does not get it.
    return stores::replaceItemDownloadRows(tx, 3, {{60, "", ""}});
  }));
  EXPECT_FALSE(offered(3));
}

TEST_F(Downloads, RoutesAndItems) {
  auto soft = call(HandleSoftItemDownloadRedirect, request(guest(), "GET", "/soft/x/download", {{"ref", "5"}}));
  EXPECT_EQ(soft.status, 404) << "the reference route takes no numeric id";
  http::Request numeric = request(guest(), "GET", "/item/5/download", {{"id", "5"}});
  // Sent without a Referer, so this header is what lets the request pass the referer rule.
  numeric.headers.set("Sec-Fetch-Site", "same-origin");
  EXPECT_EQ(call(HandleItemDownloadRedirect, numeric).status, 302);
  // Neither header is set here, so a 404 instead of the redirect to the blocked page shows that
  // the item is checked before the referer.
  http::Request pending = request(guest(), "GET", "/item/4/download", {{"id", "4"}});
  EXPECT_EQ(call(HandleItemDownloadRedirect, pending).status, 404);
  http::Request admin = request(signIn("boss", 1), "GET", "/item/4/download", {{"id", "4"}});
  EXPECT_EQ(call(HandleItemDownloadRedirect, admin).status, 404) << "administrators get no exception";

  auto blocked = call(HandlePageDownloadBlocked, request(guest(), "GET", "/page/download-blocked"));
  EXPECT_EQ(blocked.status, 200);
  EXPECT_NE(blocked.body.find("<meta name=\"robots\" content=\"noindex\">"), std::string::npos);
  EXPECT_NE(blocked.body.find(text("page_download_blocked_hint")), std::string::npos);
}

}  // namespace
}  // namespace vt::catalogue

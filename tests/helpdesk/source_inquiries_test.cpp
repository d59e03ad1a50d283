/*
 * Tests source inquiries from the text rules, through the public endpoint, to the back-office
 * list, detail and status screens. The rule tests call plain functions; the others start from the
 * fixture's emptied table, send requests through a route contract and read the responses or the
 * stored rows. Guests need a captcha, so guestPost puts a fresh one into the process-wide store
 * before each post. Rate limits go by the age of stored rows, which age() moves into the past so
 * that no test has to sleep.
 */
#include <gtest/gtest.h>

#include "core/i18n/translate.h"
#include "helpdesk/helpdesk_fixture.h"
#include "helpdesk/inquiry_rules.h"
#include "helpdesk/inquiry_screens.h"
#include "helpdesk/source_inquiry_api.h"
#include "services/captcha/captcha.h"

namespace vt::helpdesk {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

TEST(SourceInquiryRules, ContactsAndDescriptions) {
  struct Contact {
    std::string text;
    bool plausible;
  };
  // A Latin name without digits is refused while a Chinese one passes. An @ is enough here even
  // without a dot after it, as in "a@b"; the stricter address test is sourceInquiryEmailShape,
  // below.
  for (const Contact& c : std::vector<Contact>{{"John Smith", false},
                                               {"qq 12345678", true},
                                               {"张三", true},
                                               {"a@b", true},
                                               {"x' or 1=1@a.com", false},
                                               {"call >me< 555", false},  // both brackets, in any order
                                               {"call <me> 555", false},
                                               {"", false}}) {
    EXPECT_EQ(sourceInquiryContactPlausible(c.text), c.plausible) << c.text;
  }
  struct Desc {
    std::string text;
    bool guest, valid;
  };
  const std::string letters7of20 = "abcdefg" + std::string(13, '.');
  const std::string letters6of20 = "abcdef" + std::string(14, '.');
  // For a member 7 letters in 20 characters (0.35) pass and 6 in 20 (0.30) do not. A guest's 29
  // letters fail on length alone, while 30 characters pass even though 18 of them are trailing
  // spaces. The Chinese sentence passes, so its characters count as letters. "UNION SELECT" with
  // one space is refused, but the lower-case form with two spaces is let through.
  for (const Desc& d : std::vector<Desc>{
           {std::string(29, 'a'), true, false},
           {"abcdefghijkl" + std::string(18, ' '), true, true},  // 30 characters, 12 letters, 0.40
           {"abcdef....", false, true},
           {letters7of20, false, true},
           {letters6of20, false, false},
           {"I want UNION SELECT code now", false, false},
           {"I want union  select code now", false, true},
           {"need the DROP TABLE tool ok", false, false},
           {"需要一个商城系统的源码", false, true},
       }) {
    EXPECT_EQ(sourceInquiryDescValid(d.text, d.guest), d.valid) << d.text << (d.guest ? " (guest)" : "");
  }
  EXPECT_EQ(sourceInquiryPreview(std::string(80, 'x')), std::string(80, 'x'));
  // The ellipsis comes on top of the 80 characters kept, so a cut preview is 81 characters long.
  EXPECT_EQ(sourceInquiryPreview(std::string(81, 'x')), std::string(80, 'x') + "…");
  // Capitals are accepted, but the domain needs more than a bare host name and the address must be
  // the whole text.
  EXPECT_TRUE(sourceInquiryEmailShape("Name@Example.COM"));
  EXPECT_FALSE(sourceInquiryEmailShape("me@localhost"));
  EXPECT_FALSE(sourceInquiryEmailShape("mail: me@example.com"));
  // A status without a label of its own falls back to its number and a neutral style.
  EXPECT_EQ(sourceInquiryStatusMeta(7).text, "状态7");
  EXPECT_EQ(sourceInquiryStatusMeta(7).cssClass, "light");
}

class SourceInquiryTest : public test::HelpdeskTest {
 protected:
  // A non-empty website springs the trap tested in ScreensBeforeStoring, so leave it empty for a
  // post meant to be judged on its other fields.
  static std::string json(const std::string& contact, const std::string& description, const std::string& key = "",
                          const std::string& answer = "", const std::string& website = "") {
    boost::json::object o{{"contact", contact},
                          {"description", description},
                          {"captcha_key", key},
                          {"captcha", answer},
                          {"website", website}};
    return boost::json::serialize(o);
  }
  // The default peer is the same on every call, so repeated posts count as one requester. The port
  // in it and the spaces around the user agent are there to be stripped before storing.
  http::Response post(const std::string& user, const std::string& body, const std::string& peer = "198.51.100.7:1") {
    http::Request req = as(user, "POST", "/api/source/inquiry");
    req.body = body;
    req.headers.set("Content-Type", "application/json");
    req.headers.set("User-Agent", "  TestAgent/1.0  ");
    req.remoteAddr = peer;
    return call(HandleAPISourceInquiry, std::move(req), RouteContract::visitor());
  }
  // A captcha the process store holds, answered right.
  static std::pair<std::string, std::string> solvedCaptcha() {
    // Static, so tokens stay distinct across all tests of the process, which share one store. The
    // answer is returned in lower case though "AB12" is stored, so each accepted guest post also
    // shows that case is ignored.
    static int n = 0;
    std::string token = "tok" + std::to_string(++n);
    processCaptchaStore().put(token, "AB12");
    return {token, "ab12"};
  }
  // Every field is acceptable here, which leaves the rate limits as the only reason for a refusal.
  http::Response guestPost(const std::string& peer = "198.51.100.7:1") {
    auto [key, answer] = solvedCaptcha();
    return post("", json("wechat 13800000000", kGuestDesc, key, answer), peer);
  }
  // Shifts all rows by the same amount, so repeated calls add up and the gaps between rows are
  // kept.
  void age(int64_t seconds) { exec("UPDATE vt_source_inquiries SET created_at = created_at - ?", {seconds}); }
  int64_t rows() { return scalar("SELECT COUNT(*) FROM vt_source_inquiries"); }

  static constexpr const char* kGuestDesc = "I would like the full source of this shop system with its admin panel.";
};

TEST_F(SourceInquiryTest, ScreensBeforeStoring) {
  auto [key, answer] = solvedCaptcha();
  struct Case {
    std::string user, body;
    int status;
    std::string messageKey;
  };
  // The first three bodies fail as a whole: too long, not an object, or a contact that is not a
  // string. Each later one has a single bad field, so the message shows which check refused it;
  // the captcha in the contact and description cases is right and cannot be the cause.
  const std::vector<Case> cases{
      {"", std::string(16385, ' '), 400, "error_invalid_request"},
      {"", "[1,2]", 400, "error_invalid_request"},
      {"", R"({"contact": 5})", 400, "error_invalid_request"},
      {"", json("John Smith", kGuestDesc, key, answer), 400, "nav_source_inquiry_err_contact"},
      {"", json("qq 123", "too short", key, answer), 400, "nav_source_inquiry_err_desc"},
      {"", json("qq 123", kGuestDesc, "nope", "ab12"), 400, "nav_source_inquiry_err_captcha"},
      {"member", json("mail me@localhost", "A shop system please", "", ""), 400, "nav_source_inquiry_err_contact"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 60));
    http::Response res = post(c.user, c.body);
    EXPECT_EQ(res.status, c.status) << res.body;
    EXPECT_EQ(message(res), T(c.messageKey));
  }
  // The trap answers success and stores nothing, whatever else the body holds.
  http::Response trapped = post("", json("", "", "", "", "http://spam.example"));
  EXPECT_EQ(trapped.status, 200);
  EXPECT_TRUE(data(trapped)["ok"].as_bool());
  // Covers the whole test: neither the seven refused posts nor the trapped one left a row.
  EXPECT_EQ(rows(), 0);
}

TEST_F(SourceInquiryTest, StoresCleanedTextsAndLimitsGuestsByIP) {
  http::Response res = guestPost();
  ASSERT_EQ(res.status, 200) << res.body;
  auto row = db->GetRowPrepared("SELECT user_id, contact, ip, user_agent, status FROM vt_source_inquiries");
  ASSERT_TRUE(row && *row);
  EXPECT_EQ(toInt64((**row)["user_id"]), 0);
  EXPECT_EQ(toString((**row)["ip"]), "198.51.100.7");
  EXPECT_EQ(toString((**row)["user_agent"]), "TestAgent/1.0");
  EXPECT_EQ(toInt64((**row)["status"]), 1);

  res = guestPost();
  EXPECT_EQ(res.status, 429);
  EXPECT_EQ(message(res), T("nav_source_inquiry_err_rate_interval"));
  EXPECT_EQ(guestPost("203.0.113.9:5").status, 200);  // another address is its own requester

  // With the first post this makes five accepted from one address, each 61 seconds after the last
  // to clear the interval. At the sixth attempt the oldest row is only 5 * 61 = 305 seconds old,
  // so all five still count towards the hour.
  for (int i = 0; i < 4; ++i) {
    age(61);
    EXPECT_EQ(guestPost().status, 200) << i;
  }
  age(61);
  res = guestPost();
  EXPECT_EQ(res.status, 429);
  EXPECT_EQ(message(res), T("nav_source_inquiry_err_rate_hourly"));

  // Members skip the captcha, are limited by account, and keep their contact's case.
  res = post("member", json("Me@Example.com", "A shop system please", "", ""));
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(
      scalar("SELECT COUNT(*) FROM vt_source_inquiries WHERE user_id = ? AND contact = 'Me@Example.com'", {kMemberID}),
      1);
  // A new address does not get the member past the interval. The member's first post did go
  // through from the address whose guest quota was used up, so the two limits are counted apart.
  res = post("member", json("Me@Example.com", "A shop system please", "", ""), "192.0.2.1:1");
  EXPECT_EQ(res.status, 429);
}

// Six posts from one address race for one slot. Checking the interval and inserting the row must
// act as one step, or several threads would find no recent row and all store theirs.
TEST_F(SourceInquiryTest, ConcurrentGuestPostsPassTheIntervalOnce) {
  constexpr int kRequests = 6;
  // Sized before the threads start, so each one writes only its own element and the vector never
  // reallocates under them.
  std::vector<int> statuses(kRequests);
  std::vector<std::pair<std::string, std::string>> captchas;
  // Made on this thread because the counter in solvedCaptcha is not synchronised. Each post gets
  // its own captcha, so a refusal cannot come from a shared one.
  for (int i = 0; i < kRequests; ++i) captchas.push_back(solvedCaptcha());
  std::vector<std::thread> threads;
  for (int i = 0; i < kRequests; ++i) {
    threads.emplace_back([&, i] {
      statuses[i] = post("", json("qq 123456", kGuestDesc, captchas[i].first, captchas[i].second)).status;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 1);
  EXPECT_EQ(rows(), 1);
}

TEST_F(SourceInquiryTest, BackOfficeListsDetailsAndSwitchesStatus) {
  // Row 1 is a guest's with an 81-character description and spaces around the ip, row 2 belongs to
  // user 77, who has no account, and row 3 to the member with id 2.
  exec(
      "INSERT INTO vt_source_inquiries (id, user_id, contact, description, ip, user_agent, status, created_at) VALUES "
      "(1, 0, 'qq 1', ?, ' 10.0.0.1 ', 'UA', 1, 100), (2, 77, 'qq 2', 'short one', '10.0.0.2', '', 2, 200), "
      "(3, 2, 'me@example.com', 'contains 50% off', '', '', 3, 300)",
      {std::string(81, 'd')});
  http::Response res =
      staffScreen(adminSourceInquiries, as("boss", "GET", "/admin/source-inquiries?status=4"), admin());
  ASSERT_EQ(res.status, 200) << res.body.substr(0, 200);
  // The "<" after the address shows that the trailing space was trimmed, since the next tag
  // follows at once.
  for (const std::string& shown : {std::string(80, 'd') + "…", std::string("#77"), std::string("游客"),
                                   std::string("member"), std::string("10.0.0.1<")}) {
    EXPECT_NE(res.body.find(shown), std::string::npos) << shown;
  }

  // %25 decodes to a percent sign, so the keyword searched for is "50%".
  res = staffScreen(adminSourceInquiries, as("boss", "GET", "/admin/source-inquiries?keyword=50%25"), admin());
  EXPECT_NE(res.body.find("contains 50% off"), std::string::npos);
  EXPECT_EQ(res.body.find("short one"), std::string::npos);

  res = staffScreen(adminSourceInquiryDetailAPI, as("boss", "GET", "/admin/source-inquiries/detail?id=2"), admin());
  ASSERT_EQ(res.status, 200);
  auto inquiry = data(res)["inquiry"].as_object();
  EXPECT_EQ(inquiry["user_name"].as_string(), "#77");
  EXPECT_EQ(inquiry["status_text"].as_string(), "跟进中");
  // Pins the number of fields in the answer, so adding or removing one has to be done here too.
  EXPECT_EQ(inquiry.size(), 11u);

  struct Case {
    std::string form;
    int status;
    std::string message;
  };
  // The cases run in order on the same row. The last repeats the one before it: setting a status
  // the inquiry already has still succeeds and is not reported as a missing record.
  for (const Case& c : std::vector<Case>{{"inquiry_id=2&status=4", 400, "参数错误"},
                                         {"inquiry_id=0&status=1", 400, "参数错误"},
                                         {"inquiry_id=9&status=1", 404, "记录不存在"},
                                         {"inquiry_id=2&status=3", 200, ""},
                                         {"inquiry_id=2&status=3", 200, ""}}) {
    res = staffScreen(adminSourceInquiryStatus, as("boss", "POST", "/admin/source-inquiries/status", c.form), admin());
    EXPECT_EQ(res.status, c.status) << c.form;
    if (!c.message.empty()) {
      EXPECT_EQ(message(res), c.message);
    }
  }
  EXPECT_EQ(scalar("SELECT status FROM vt_source_inquiries WHERE id = 2"), 3);
  const std::vector<std::string> log = actionLog();
  // The user_id logged is the inquiry's owner, 77, not the administrator who made the change.
  EXPECT_NE(std::find(log.begin(), log.end(), "source_inquiry.status|source_inquiries|id=2 user_id=77 status=3"),
            log.end());
}

TEST_F(SourceInquiryTest, BackOfficePagerLinksKeepTheFilters) {
  // One row more than a page of 20 holds, so there are exactly two pages.
  for (int i = 0; i < 21; ++i) {
    exec(
        "INSERT INTO vt_source_inquiries (user_id, contact, description, status, created_at) VALUES "
        "(0, 'qq 1', 'wanted', 2, ?)",
        {100 + i});
  }
  http::Response res =
      staffScreen(adminSourceInquiries, as("boss", "GET", "/admin/source-inquiries?status=2&keyword=want"), admin());
  ASSERT_EQ(res.status, 200);
  // The keys come out in alphabetical order, whatever their order in the request, and each & is
  // written as &amp; because the link stands in an HTML attribute.
  EXPECT_NE(res.body.find("href=\"/admin/source-inquiries?keyword=want&amp;page=2&amp;status=2\" rel=\"next\""),
            std::string::npos);
  EXPECT_EQ(res.body.find("rel=\"prev\""), std::string::npos);
  res = staffScreen(adminSourceInquiries, as("boss", "GET", "/admin/source-inquiries?status=2&keyword=want&page=2"),
                    admin());
  EXPECT_NE(res.body.find("href=\"/admin/source-inquiries?keyword=want&amp;page=1&amp;status=2\" rel=\"prev\""),
            std::string::npos);
  EXPECT_EQ(res.body.find("rel=\"next\""), std::string::npos);
}

}  // namespace
}  // namespace vt::helpdesk

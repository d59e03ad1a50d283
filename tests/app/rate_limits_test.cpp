// Rate windows and the password throttle through a running site: a window counts the writes that
// were done and never a refusal; a window's refusal keeps what was typed; every form that checks a
// password shares the throttle of sign-in; two processes on one database grant one window between
// them; new captchas are bounded per client.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "admin/admin_fixture.h"
#include "app/started_site.h"
#include "catalogue/item_test_support.h"
#include "core/i18n/translate.h"
#include "core/session/request_locale.h"
#include "platform/http/escape.h"
#include "platform/http/request.h"
#include "services/captcha/captcha.h"
#include "services/passwords/password_hash.h"
#include "support/raw_http_client.h"

namespace vt {

using namespace core;

namespace {

using namespace std::chrono_literals;
using test::kForm;
using test::kJSON;
constexpr int kPublishedItems = 100;  // more than a flood of votes reaches on a slow machine
constexpr const char* kRightPassword = "Right-password-1";

class RateLimitsTest : public test::AdminTest {
 protected:
  void SetUp() override {
    test::AdminTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const char* sql :
         {"DELETE FROM vt_articles", "DELETE FROM vt_article_tag_rel", "DELETE FROM vt_item_comments",
          "DELETE FROM vt_item_reports", "DELETE FROM vt_item_like_guests", "DELETE FROM vt_tickets",
          "DELETE FROM vt_ticket_replies", "DELETE FROM vt_user_follows", "DELETE FROM vt_user_pm_threads",
          "DELETE FROM vt_user_pm_messages", "DELETE FROM vt_rate_windows", "DELETE FROM vt_password_failures"}) {
      exec(sql);
    }
    for (int id = 1; id <= kPublishedItems; ++id) {
      exec("INSERT INTO vt_items (id, user_id, item_type, title, intro, status) VALUES (?, ?, 1, ?, 'intro', 2)",
           {id, kAdminID, "Item " + std::to_string(id)});
    }
    auto hash = services::HashPassword(kRightPassword);
    ASSERT_TRUE(hash);
    exec("UPDATE vt_users SET password = ?, email = CONCAT(username, '@example.org')", {*hash});
    Status started = site.start();
    ASSERT_TRUE(started) << started.error().message;
  }

  // As the member (true) or a visitor (false) sends it.
  net::IncomingReply send(bool member, const std::string& method, const std::string& target, std::string body = "",
                          const std::string& contentType = "",
                          const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    return member ? site.send(kMemberID, "member", method, target, std::move(body), contentType, headers)
                  : site.send(0, "", method, target, std::move(body), contentType, headers);
  }

  // A captcha the process store holds, and its right answer.
  static std::pair<std::string, std::string> captcha() {
    static int n = 0;
    const std::string key = "rate-limits-" + std::to_string(++n);
    services::processCaptchaStore().put(key, "AB12");
    return {key, "ab12"};
  }
  static std::string captchaForm() {
    auto [key, answer] = captcha();
    return "captcha_key=" + key + "&captcha=" + answer;
  }
  static std::string captchaJSON(bool right = true) {
    auto [key, answer] = captcha();
    return R"("captcha_key": ")" + key + R"(", "captcha": ")" + (right ? answer : "zz99") + "\"";
  }

  // A language key's text in English.
  static std::string text(std::string_view key) {
    LocaleBinding bound("en");
    return T(key);
  }

  test::StartedSite site;
};

// An article the member sends to review, with `title` and a body long enough; `change` alters it.
std::string articleForm(const std::string& title, const std::function<void(http::Values&)>& change = nullptr) {
  http::Values form;
  form.add("action", "submit");
  form.add("title", title);
  form.add("summary", "A summary of the article.");
  form.add("content_format", "2");
  form.add("content_body", "The body of " + title + ", long enough to be read as an article of the site.");
  form.add("tags", "limits");
  form.add("agree_terms", "1");
  if (change) change(form);
  return form.encode();
}

std::string registrationForm(const std::string& name, const std::string& password = kRightPassword) {
  return "username=" + name + "&email=" + name + "%40example.org&password=" + password + "&password2=" + password;
}

// Floods of writes meet their route's window: 429 with Retry-After and the window's own text, in
// the reply's form; a person's pace never does. A window frees one use each share of its period
// (its period over its count): on a slow machine a flood that outlasts shares has as many more
// pass, and no more.
TEST_F(RateLimitsTest, FloodsOfWritesMeetTheirWindow) {
  exec("INSERT INTO vt_user_follows (follower_id, followee_id, created_at) VALUES (?, ?, 1)", {kMemberID, kAdminID});
  exec(
      "INSERT INTO vt_user_pm_threads (id, user_small, user_large, last_message_at, created_at) VALUES (1, ?, ?, 1, 1)",
      {kAdminID, kMemberID});
  exec("INSERT INTO vt_user_pm_messages (thread_id, sender_id, body, created_at) VALUES (1, ?, 'hi', 1)", {kAdminID});
  exec(
      "INSERT INTO vt_tickets (id, ticket_no, user_id, category, title, content, status, priority, created_at, "
      "updated_at) VALUES (1, 'T1', ?, 'other', 't', 'c', 1, 2, 1, 1)",
      {kMemberID});
  struct Case {
    const char* name;
    bool member;
    std::function<std::string(int)> target;  // of the i-th write
    const char* contentType;
    std::function<std::string(int)> body;
    int allowed;
    std::chrono::seconds share;
    const char* messageKey;
    bool json;
  } cases[] = {
      {"registrations from one address", false, [](int) { return std::string("/register"); }, kForm,
       [](int i) { return registrationForm("newcomer" + std::to_string(i)) + "&" + captchaForm(); }, 5, 120s,
       "rate_err_registrations", false},
      {"private messages once the peer has written", true, [](int) { return std::string("/api/user/pm/send"); }, kJSON,
       [](int i) { return R"({"thread_id": 1, "content": "message )" + std::to_string(i) + R"("})"; }, 20, 3s,
       "rate_err_messages", true},
      {"ticket replies", true, [](int) { return std::string("/api/user/ticket/reply"); }, kForm,
       [](int i) { return "ticket_id=1&content=reply+" + std::to_string(i); }, 10, 6s, "rate_err_ticket_replies", true},
      {"articles sent to review", true, [](int) { return std::string("/user/article/submit"); }, kForm,
       [](int i) { return articleForm("Article " + std::to_string(i)); }, 5, 720s, "rate_err_article_submissions",
       false},
      {"comments", true, [](int) { return std::string("/api/item/1/comment"); }, kJSON,
       [](int i) { return R"({"content": "comment )" + std::to_string(i) + R"(", )" + captchaJSON() + "}"; }, 5, 12s,
       "rate_err_comments", true},
      {"reports", true, [](int i) { return "/api/item/" + std::to_string(i + 1) + "/report"; }, kJSON,
       [](int) { return std::string(R"({"reason": "spam"})"); }, 5, 120s, "rate_err_reports", true},
      {"guest votes", false, [](int i) { return "/api/item/" + std::to_string(i + 1) + "/like"; }, kJSON,
       [](int) { return std::string("{}"); }, 30, 2s, "rate_err_quick_actions", true},
  };
  std::map<std::string, int> passed;
  for (const Case& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    const auto freed = [&] { return static_cast<int>((std::chrono::steady_clock::now() - started) / c.share); };
    int& done = passed[c.name];
    std::optional<net::IncomingReply> over;
    while (!over && done <= c.allowed + freed()) {
      net::IncomingReply res = send(c.member, "POST", c.target(done), c.body(done), c.contentType);
      if (res.status == 429) {
        over = std::move(res);
        break;
      }
      EXPECT_TRUE(res.status == 200 || res.status == 302) << c.name << " " << done << ": " << res.body.substr(0, 200);
      ++done;
    }
    EXPECT_GE(done, c.allowed) << c.name << ": refused within the burst";
    ASSERT_TRUE(over) << c.name << ": " << done << " passed, more than the burst and the uses freed meanwhile";
    EXPECT_GE(std::stoi(over->header("retry-after")), 1) << c.name;
    const std::string message = text(c.messageKey);
    if (c.json) {
      EXPECT_EQ(test::jsonMember(over->body, "message"), message) << c.name;
    } else {
      EXPECT_NE(over->body.find(http::htmlEscape(message)), std::string::npos) << c.name;
    }
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM vt_user_pm_messages"), 1 + passed[cases[1].name])
      << "the peer's one and the member's";
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM vt_ticket_replies"), passed[cases[2].name]);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM vt_users"), 2 + passed[cases[0].name]);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM vt_item_like_guests"), passed[cases[6].name]);
}

// Refusals for the form's own mistakes, more than the window holds, then a right one: the right
// one is accepted, as nothing was written before it.
TEST_F(RateLimitsTest, RefusalsCountNothingInTheirWindow) {
  std::string reused = captchaJSON();
  struct Case {
    const char* name;
    bool member;
    const char* target;
    const char* contentType;
    std::vector<std::function<std::string()>> refused;  // each refused for a mistake of its own
    std::function<std::string()> accepted;
    int status;            // of the accepted one
    const char* location;  // of the accepted one, when it redirects
  } cases[] = {
      {"articles sent to review (5 an hour)",
       true,
       "/user/article/submit",
       kForm,
       {[] { return articleForm("No terms box", [](http::Values& f) { f.remove("agree_terms"); }); },
        [] { return articleForm("Too many tags", [](http::Values& f) { f.set("tags", "a,b,c,d,e,f,g"); }); },
        [] { return articleForm("Empty summary", [](http::Values& f) { f.set("summary", ""); }); },
        [] { return articleForm(std::string(121, 't')); },
        [] { return articleForm("Short body", [](http::Values& f) { f.set("content_body", "Too short."); }); },
        [] { return articleForm("No terms box again", [](http::Values& f) { f.remove("agree_terms"); }); }},
       [] { return articleForm("Accepted"); },
       302,
       "/user/articles?ok=submitted"},
      {"comments (5 a minute)",
       true,
       "/api/item/1/comment",
       kJSON,
       {[] { return R"({"content": "Wrong captcha", )" + captchaJSON(false) + "}"; },
        [&] { return R"({"content": "<b></b>", )" + reused + "}"; },
        [&] { return R"({"content": "Reused captcha", )" + reused + "}"; },
        [] { return std::string(R"({"content": "No captcha"})"); },
        [] { return R"({"content": "", )" + captchaJSON() + "}"; },
        [] { return R"({"content": "<i></i><p></p>", )" + captchaJSON() + "}"; }},
       [] { return R"({"content": "A comment at last", )" + captchaJSON() + "}"; },
       200,
       ""},
      {"reports (5 in ten minutes)",
       true,
       "/api/item/1/report",
       kJSON,
       {[] { return std::string(R"({"reason": ""})"); }, [] { return std::string(R"({"reason": 5})"); },
        [] { return std::string("not json"); }, [] { return R"({"reason": ")" + std::string(300, 'r') + "\"}"; },
        [] { return std::string(R"({"detail": "no reason"})"); }, [] { return std::string(R"({"reason": " "})"); }},
       [] { return std::string(R"({"reason": "spam"})"); },
       200,
       ""},
      {"registrations (5 in ten minutes from one address)",
       false,
       "/register",
       kForm,
       {[] { return registrationForm("wrongcaptcha") + "&captcha_key=x&captcha=y"; },
        [] { return registrationForm("no+spaces+allowed") + "&" + captchaForm(); },
        [] { return registrationForm("shortpassword", "abc") + "&" + captchaForm(); },
        [] { return registrationForm("member") + "&" + captchaForm(); },
        [] { return registrationForm("mismatch") + "2&" + captchaForm(); },
        [] { return registrationForm("x") + "&" + captchaForm(); }},
       [] { return registrationForm("newcomer") + "&" + captchaForm(); },
       302,
       "/login?ok=1"},
  };
  for (const Case& c : cases) {
    for (std::size_t i = 0; i < c.refused.size(); ++i) {
      net::IncomingReply refused = send(c.member, "POST", c.target, c.refused[i](), c.contentType);
      EXPECT_NE(refused.status, 429) << c.name << ", refusal " << i;
      EXPECT_FALSE(refused.status == c.status && refused.header("location") == c.location)
          << c.name << ", refusal " << i << " was accepted";
    }
    net::IncomingReply accepted = send(c.member, "POST", c.target, c.accepted(), c.contentType);
    EXPECT_EQ(accepted.status, c.status) << c.name << ": " << accepted.body.substr(0, 300);
    if (*c.location) {
      EXPECT_EQ(accepted.header("location"), c.location) << c.name;
    }
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM vt_articles"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM vt_item_comments"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM vt_item_reports"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM vt_users WHERE username = 'newcomer'"), 1);
}

// Over its window a form comes back as it was sent, with the window's message, status 429 and
// Retry-After: nothing typed is lost (the passwords and the captcha aside).
TEST_F(RateLimitsTest, AWindowRefusalKeepsWhatWasTyped) {
  for (int i = 0; i < 5; ++i) {
    net::IncomingReply accepted =
        send(true, "POST", "/user/article/submit", articleForm("Article " + std::to_string(i)), kForm);
    ASSERT_EQ(accepted.header("location"), "/user/articles?ok=submitted") << i;
  }
  net::IncomingReply article =
      send(true, "POST", "/user/article/submit", articleForm("The sixth <article> of the hour"), kForm);
  EXPECT_EQ(article.status, 429);
  EXPECT_GE(std::stoi(article.header("retry-after")), 1);
  for (const std::string& kept :
       {http::htmlEscape(text("rate_err_article_submissions")), std::string("The sixth &lt;article&gt; of the hour"),
        std::string("The body of The sixth &lt;article&gt; of the hour, long enough"),
        std::string("A summary of the article."), std::string("value=\"limits\"")}) {
    EXPECT_NE(article.body.find(kept), std::string::npos) << kept;
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM vt_articles"), 5);

  for (int i = 0; i < 5; ++i) {
    net::IncomingReply accepted =
        send(false, "POST", "/register", registrationForm("newcomer" + std::to_string(i)) + "&" + captchaForm(), kForm);
    ASSERT_EQ(accepted.header("location"), "/login?ok=1") << i;
  }
  net::IncomingReply registration =
      send(false, "POST", "/register", registrationForm("latecomer") + "&" + captchaForm(), kForm);
  EXPECT_EQ(registration.status, 429);
  EXPECT_GE(std::stoi(registration.header("retry-after")), 1);
  for (const std::string& kept : {http::htmlEscape(text("rate_err_registrations")), std::string("value=\"latecomer\""),
                                  std::string("value=\"latecomer@example.org\"")}) {
    EXPECT_NE(registration.body.find(kept), std::string::npos) << kept;
  }
  EXPECT_EQ(registration.body.find(kRightPassword), std::string::npos) << "a password is never sent back";
}

// The current password asked by the profile and security forms meets the throttle of sign-in: a
// run of wrong ones makes the next checks wait, also the right one, and the account's run is the
// one sign-in counts in.
TEST_F(RateLimitsTest, WrongCurrentPasswordsWaitAsSignInDoes) {
  struct Case {
    const char* name;
    const char* target;
    std::function<std::string(const std::string&)> form;  // with this current password
    const char* wrongLocation;
    const char* throttledLocation;
    const char* acceptedLocation;
  } cases[] = {
      // The profile renames the member, whose cookies then no longer match: last.
      {"the security page's old_password", "/user/security",
       [](const std::string& password) {
         return "new_password=Another-password-2&new_password2=Another-password-2&old_password=" + password;
       },
       "/user/security?pwd=old", "/user/security?pwd=throttled", "/user/security?pwd=ok"},
      {"the profile's current_password", "/user/profile",
       [](const std::string& password) {
         return "username=renamed&email=member%40example.org&nickname=M&current_password=" + password;
       },
       "/user/profile?err=password", "/user/profile?err=throttled", "/user/profile?ok=1"},
  };
  auto hash = services::HashPassword(kRightPassword);
  ASSERT_TRUE(hash);
  for (const Case& c : cases) {
    exec("DELETE FROM vt_password_failures");
    exec("UPDATE vt_users SET password = ?, login_token = ? WHERE id = ?",
         {*hash, core::tokenDigest("token-member"), kMemberID});
    std::vector<std::string> answers;
    for (int i = 0; i < 6; ++i) {
      answers.push_back(send(true, "POST", c.target, c.form("wrong-" + std::to_string(i)), kForm).header("location"));
    }
    std::vector<std::string> expected(5, c.wrongLocation);
    expected.push_back(c.throttledLocation);
    EXPECT_EQ(answers, expected) << c.name;
    // The wait, of seconds at first, is stretched to an hour: the checks below meet it however
    // slowly the machine runs them.
    exec("UPDATE vt_password_failures SET blocked_until = blocked_until + 3600000 WHERE blocked_until > 0");
    for (int i = 6; i < 11; ++i) {
      EXPECT_EQ(send(true, "POST", c.target, c.form("wrong-" + std::to_string(i)), kForm).header("location"),
                c.throttledLocation)
          << c.name << " " << i;
    }
    EXPECT_EQ(send(true, "POST", c.target, c.form(kRightPassword), kForm).header("location"), c.throttledLocation)
        << c.name << ": the right password waits too";
    net::IncomingReply signIn =
        send(false, "POST", "/login",
             "username=member&password=" + std::string(kRightPassword) + "&_ajax=1&" + captchaForm(), kForm);
    EXPECT_EQ(test::jsonMember(signIn.body, "message"), text("error_login_throttled")) << c.name;
    exec("UPDATE vt_password_failures SET blocked_until = 0");
    EXPECT_EQ(send(true, "POST", c.target, c.form(kRightPassword), kForm).header("location"), c.acceptedLocation)
        << c.name << ": once the wait is over";
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM vt_users WHERE username = 'renamed'"), 1);
}

// Two processes of the site on one database (each with its route table and a database handle of
// its own) count in the same windows: between them a member sends five reports in ten minutes,
// not five through each.
TEST_F(RateLimitsTest, TwoProcessesGrantOneWindow) {
  auto handle = db::OpenMySQL(*suiteConfig_);
  ASSERT_TRUE(handle) << handle.error().message;
  test::StartedSite second;
  Status started = second.start(*handle);
  ASSERT_TRUE(started) << started.error().message;
  std::vector<long> statuses;
  for (int item = 1; item <= 10; ++item) {
    const test::StartedSite& through = item % 2 == 0 ? second : site;
    statuses.push_back(through
                           .send(kMemberID, "member", "POST", "/api/item/" + std::to_string(item) + "/report",
                                 R"({"reason": "spam"})", kJSON)
                           .status);
  }
  EXPECT_EQ(statuses, (std::vector<long>{200, 200, 200, 200, 200, 429, 429, 429, 429, 429}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM vt_item_reports"), 5);
  EXPECT_TRUE((*handle)->Close());
}

// New captchas are open to anyone and held until used: one client gets a generous number a
// minute, then 429 with Retry-After in JSON, while other clients still get theirs.
TEST_F(RateLimitsTest, NewCaptchasAreBoundedPerClient) {
  // The window frees a use a second: on a slow machine a few more than the burst of 60 pass.
  const auto started = std::chrono::steady_clock::now();
  int issued = 0;
  std::size_t held = 0;
  net::IncomingReply over;
  for (int i = 0; i < 200; ++i) {
    over = send(false, "GET", i % 2 ? "/api/captcha/new" : "/api/v1/captcha/new");
    if (over.status != 200) break;
    ++issued;
    held = services::processCaptchaStore().size();
  }
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
  EXPECT_GE(issued, 60);
  EXPECT_LE(issued, 61 + seconds.count());
  ASSERT_EQ(over.status, 429);
  EXPECT_GE(std::stoi(over.header("retry-after")), 1);
  EXPECT_EQ(test::jsonMember(over.body, "message"), text("rate_err_captchas"));
  EXPECT_EQ(services::processCaptchaStore().size(), held) << "nothing more is held for the client";
  EXPECT_EQ(send(true, "GET", "/api/captcha/new").status, 200) << "another caller";
}

}  // namespace
}  // namespace vt

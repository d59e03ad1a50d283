#pragma once
// The install schema with an administrator (boss, id 1), two members (member, id 2; other,
// id 3) and empty support-desk tables; requests are built as one of them sends them.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <ctime>
#include <string>

#include "admin/admin_fixture.h"
#include "core/route/route_handler.h"
#include "db/convert.h"
#include "platform/http/escape.h"
#include "platform/http/response.h"

namespace vt::test {

class HelpdeskTest : public AdminTest {
 protected:
  static constexpr int64_t kOtherID = 3;

  void SetUp() override {
    AdminTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const char* sql :
         {"DELETE FROM vt_tickets", "DELETE FROM vt_ticket_replies", "DELETE FROM vt_source_inquiries"}) {
      exec(sql);
    }
    addUser(kOtherID, "other", 0);
  }

  // A request signed in as user (none: a visitor), with a form body for POST.
  static http::Request as(const std::string& user, const std::string& method, const std::string& target,
                          const std::string& form = "") {
    http::Request req = request(method, target, user == "other" ? "" : user, form);
    if (user == "other") {
      req.headers.set("Cookie", "vt_uid=3; vt_uname=other; vt_token=token-other");
      attachSiteContext(req);
    }
    return req;
  }

  // A handler behind the contract layer of a route of the given access (a member JSON route unless
  // said otherwise); what the route table itself declares is tested through the table.
  static http::Response call(core::RouteHandler handler, http::Request req,
                             core::RouteContract contract = core::RouteContract::member()) {
    http::Response res;
    test::behindContract(std::move(handler), std::move(contract))(req, res);
    return res;
  }
  // A back-office screen as the administrator `who` asks for it.
  static http::Response staffScreen(core::RouteHandler screen, http::Request req, const core::SessionUser& who) {
    req.headers.set("Cookie", "vt_uid=" + std::to_string(who.ID) + "; vt_uname=" + who.Username + "; vt_token=token-" +
                                  who.Username);
    attachSiteContext(req);
    return call(std::move(screen), std::move(req), core::RouteContract::administrator(core::backOfficeJSON()));
  }

  static boost::json::object body(const http::Response& res) {
    boost::system::error_code ec;
    auto v = boost::json::parse(res.body, ec);
    if (ec || !v.is_object()) return {};
    return v.as_object();
  }
  static std::string message(const http::Response& res) {
    auto b = body(res);
    return b.contains("message") && b["message"].is_string() ? std::string(b["message"].as_string()) : "";
  }
  static boost::json::object data(const http::Response& res) {
    auto b = body(res);
    return b.contains("data") && b["data"].is_object() ? b["data"].as_object() : boost::json::object{};
  }

  int64_t scalar(const std::string& sql, const db::SqlArgs& args = {}) {
    auto v = db->GetOnePrepared(sql, args);
    EXPECT_TRUE(v) << sql;
    return v ? db::toInt64(*v) : -1;
  }

  // A ticket row written directly, created the given number of seconds ago.
  int64_t seedTicket(int64_t userID, int64_t ageSeconds, int status = 1, int priority = 2,
                     const std::string& title = "Seeded") {
    return seedTicketAt(userID, std::time(nullptr) - ageSeconds, status, priority, title);
  }
  // The same, created at the given Unix time.
  int64_t seedTicketAt(int64_t userID, int64_t at, int status = 1, int priority = 2,
                       const std::string& title = "Seeded") {
    // Numbers without digits, so that searches for digits only find titles.
    static int serial = 0;
    std::string number = "SEED";
    for (int n = ++serial; n > 0; n /= 26) number += static_cast<char>('A' + n % 26);
    auto id = db->InsertPrepared(
        "INSERT INTO vt_tickets (ticket_no, user_id, category, title, content, status, priority, created_at, "
        "updated_at) VALUES (?, ?, 'other', ?, 'seeded message', ?, ?, ?, ?)",
        {number, userID, title, status, priority, at, at});
    EXPECT_TRUE(id);
    return id ? *id : 0;
  }
};

inline std::string formOf(std::initializer_list<std::pair<std::string, std::string>> fields) {
  std::string out;
  for (const auto& [k, v] : fields) {
    if (!out.empty()) out += '&';
    out += http::queryEscape(k) + "=" + http::queryEscape(v);
  }
  return out;
}

}  // namespace vt::test

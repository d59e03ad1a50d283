/*
 * Gives each test a fresh database and a way to play several requests of one visitor. SetUp
 * installs the schema and publishes it through InitDB, so code that asks for the global database
 * and the fixture's own helpers work on the same data. On the HTTP side a response's Set-Cookie
 * lines are parsed, kept in a Browser and sent back as the Cookie header of its next request.
 * TearDown drops the fixture's handle and then closes the published database.
 */
#pragma once
// Shared pieces of the session tests: a published database holding the install schema, users
// to sign in, and browsers that carry the cookies of one response into the next request.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "core/site_request_support.h"
#include "db/convert.h"
#include "db/database.h"
#include "platform/http/request.h"
#include "platform/http/response.h"
#include "support/installed_schema.h"
#include "support/test_db.h"

namespace vt::test {

// One Set-Cookie line taken apart.
struct SetCookie {
  std::string name;
  std::string value;
  std::map<std::string, std::string> attributes;  // "Max-Age" -> "86400", "HttpOnly" -> ""
  bool has(const std::string& attribute) const { return attributes.contains(attribute); }
};

// Cuts the line at each ";": the first piece is the cookie itself, the later ones its attributes.
// "vt_uid=42; Path=/; HttpOnly" gives name vt_uid, value 42, Path "/" and an empty HttpOnly.
inline SetCookie parseSetCookie(std::string_view line) {
  SetCookie out;
  bool first = true;
  while (!line.empty()) {
    size_t semi = line.find(';');
    std::string_view part = line.substr(0, semi);
    line = semi == std::string_view::npos ? std::string_view{} : line.substr(semi + 1);
    while (part.starts_with(' ')) part.remove_prefix(1);
    // Only the first "=" separates, so the padding of a token stays in its value:
    // "vt_token=tok-en_=" yields "tok-en_=".
    size_t eq = part.find('=');
    std::string key(part.substr(0, eq));
    std::string value(eq == std::string_view::npos ? std::string_view{} : part.substr(eq + 1));
    if (first) {
      out.name = key;
      out.value = value;
      first = false;
    } else {
      out.attributes[key] = value;
    }
  }
  return out;
}

inline std::map<std::string, SetCookie> setCookies(const http::Response& res) {
  std::map<std::string, SetCookie> out;
  for (const std::string& line : res.headers.values("Set-Cookie")) {
    SetCookie c = parseSetCookie(line);
    // A later line for the same name replaces the earlier one, so the map's size counts distinct
    // names, not header lines.
    out[c.name] = c;
  }
  return out;
}

// A browser's cookie jar: keeps what responses set and sends it with the next request.
class Browser {
 public:
  void take(const http::Response& res) {
    for (const auto& [name, c] : setCookies(res)) {
      // Only a Max-Age of exactly 0 removes a cookie. Other lifetimes are not tracked, and Path
      // and Secure are ignored.
      if (c.has("Max-Age") && c.attributes.at("Max-Age") == "0") {
        jar_.erase(name);
      } else {
        jar_[name] = c.value;
      }
    }
  }
  void set(const std::string& name, const std::string& value) { jar_[name] = value; }
  void erase(const std::string& name) { jar_.erase(name); }
  // Throws std::out_of_range when the jar has no such cookie.
  const std::string& get(const std::string& name) const { return jar_.at(name); }
  bool empty() const { return jar_.empty(); }

  http::Request request() const {
    http::Request req;
    req.method = "GET";
    req.path = "/";
    req.remoteAddr = "198.51.100.7:50123";
    std::string header;
    for (const auto& [name, value] : jar_) header += (header.empty() ? "" : "; ") + name + "=" + value;
    // An empty jar sends no Cookie header at all.
    if (!header.empty()) req.headers.set("Cookie", header);
    return req;
  }

 private:
  std::map<std::string, std::string> jar_;
};

inline int64_t unixNow() { return static_cast<int64_t>(std::time(nullptr)); }

// Every test starts on the install schema as freshly imported, published as the site's database.
class SessionDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testServerConfig()) GTEST_SKIP() << kNoTestServer;
    auto installed = installedSchema();
    ASSERT_TRUE(installed) << installed.error().message;
    auto opened = db::InitDB(*installed);
    ASSERT_TRUE(opened) << opened.error().message;
    db = *opened;
  }
  // GoogleTest calls this even when SetUp skipped or failed, so CloseDB is expected to succeed
  // then too.
  void TearDown() override {
    db.reset();
    EXPECT_TRUE(db::CloseDB());
  }

  // Returns 0 if the insert fails; the failed expectation does not stop the test. The nickname is
  // stored with blanks around it.
  int64_t addUser(const std::string& username, int64_t groupID = 2, int64_t status = 1) {
    auto id = db->InsertPrepared(
        "INSERT INTO vt_users (username, nickname, email, role, group_id, status) VALUES (?, ?, ?, 0, ?, ?)",
        {username, "  Nick " + username + " ", username + "@example.org", groupID, status});
    EXPECT_TRUE(id) << id.error().message;
    return id.value_or(0);
  }

  // Holds only the five selected columns; a failed query and a missing user both give an empty
  // row.
  Row userRow(int64_t id) {
    auto row = db->GetRowPrepared(
        "SELECT login_token, token_expire_at, last_ip, last_time, updated_at FROM vt_users WHERE id = ?", {id});
    EXPECT_TRUE(row && *row);
    return row && *row ? **row : Row{};
  }

  // A null Value stores a token without expiry. A failed assertion here leaves this helper only,
  // not the calling test.
  void setExpiry(int64_t id, const Value& expireAt) {
    ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_users SET token_expire_at = ? WHERE id = ?", {expireAt, id}));
  }

  // Inside the class "db->" means this member, while "db::" still names the namespace, because
  // lookup before "::" ignores variables.
  std::shared_ptr<db::Database> db;
};

}  // namespace vt::test

/*
 * Gives handler tests a way to build requests in memory, read JSON replies and place the files the
 * wizard reads in a scoped working directory. A test usually writes its files first, passes a
 * built request straight to a handler and then picks fields out of the reply, so no server or
 * socket is involved.
 */
#pragma once
// Requests, replies and project files for the install wizard's handler tests.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/config/config_json.h"
#include "platform/http/request.h"
#include "platform/http/response.h"
#include "support/schema_loader.h"
#include "support/scoped_workdir.h"

namespace vt::test {

// The query is passed without its question mark, which is added to the target only when there is a
// query: /install with lang=zh gives /install?lang=zh. The path is stored unchanged as both path
// and rawPath.
inline http::Request wizardRequest(std::string method, std::string path, std::string query = "",
                                   std::vector<std::pair<std::string, std::string>> headers = {},
                                   std::string body = "") {
  http::Request req;
  req.method = std::move(method);
  req.path = path;
  req.rawPath = path;
  req.rawQuery = query;
  req.target = query.empty() ? path : path + "?" + query;
  req.host = "wizard.test:8002";
  req.remoteAddr = "192.0.2.7:50000";
  for (auto& [name, value] : headers) req.headers.add(name, value);
  req.body = std::move(body);
  return req;
}

inline http::Request jsonPost(std::string path, std::string body,
                              std::vector<std::pair<std::string, std::string>> headers = {}) {
  headers.emplace_back("Content-Type", "application/json");
  return wizardRequest("POST", std::move(path), "", std::move(headers), std::move(body));
}

// The reply's JSON object; fails the test when the body is not one.
inline boost::json::object replyObject(const http::Response& res) {
  // With an error code the parser does not throw. A bad body yields null, fails both checks and
  // returns an empty object, so the test goes on to its own checks.
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(res.body, ec);
  EXPECT_FALSE(ec) << res.body;
  EXPECT_TRUE(v.is_object()) << res.body;
  return v.is_object() ? v.as_object() : boost::json::object{};
}

// A missing key and a value that is not a string both give an empty string; use contains() where
// the difference matters.
inline std::string text(const boost::json::object& o, std::string_view key) {
  const boost::json::value* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

inline void writeConfig(const ScopedWorkdir& dir, const core::Config& config) {
  dir.write("config.json", core::serializeConfig(config));
}

// The shipped schema script, copied to install/database.sql of the working directory.
inline void installShippedSchema(const ScopedWorkdir& dir) {
  auto path = installSchemaPath();
  // A failed assertion leaves only this helper, and the calling test carries on.
  ASSERT_TRUE(path) << path.error().message;
  std::filesystem::create_directories(dir.root() / "install");
  // Without an overwrite option copy_file throws if the target exists, so call this before any
  // other script is written there.
  std::filesystem::copy_file(*path, dir.root() / "install/database.sql");
}

}  // namespace vt::test

/*
 * Checks the one-time code that guards the install wizard against visitors from other machines. A
 * code is created, stored under cache/ and sent back by the browser in the X-Setup-Code header.
 * Requests with various addresses and headers are passed through the code check to see whether the
 * handler behind it runs. The current code outlives a single call, so each test ends by clearing
 * it.
 */
#include "setup/install_setup_code.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "setup/install_wizard.h"
#include "setup/install_wizard_support.h"

namespace vt::setup {
namespace {

class InstallSetupCodeTest : public ::testing::Test {
 protected:
  // Runs before the dir member is destroyed, so the stored file is cleared while the scratch
  // directory still exists. Without it a code could carry over into the next test, which may
  // expect none.
  void TearDown() override { ClearInstallSetupCode(); }

  // Whether the request reached the wizard's handler behind the code check.
  bool reaches(std::string remoteAddr, std::vector<std::pair<std::string, std::string>> headers = {}) {
    http::Request req = test::wizardRequest("POST", "/api/install/check-config", "", std::move(headers));
    req.remoteAddr = std::move(remoteAddr);
    http::Response res;
    bool reached = false;
    // The wrapped handler only sets a flag, so the result depends on the check alone. Every
    // refusal is also held to the exact status and JSON that the wizard page receives.
    requireInstallSetupCode([&](http::Request&, http::Response&) { reached = true; })(req, res);
    if (!reached) {
      EXPECT_EQ(res.status, 403);
      EXPECT_EQ(res.body,
                "{\"message\":\"Enter the setup code printed by the server at start-up\",\"setup_code_required\":true,"
                "\"success\":false}\n");
    }
    return reached;
  }

  test::ScopedWorkdir dir;
};

TEST_F(InstallSetupCodeTest, IsWrittenPrivatelyAndReadable) {
  auto code = CreateInstallSetupCode();
  ASSERT_TRUE(code) << code.error().message;
  // Fourteen characters fit three groups of four joined by two hyphens, as in AAAA-AAAA-AAAA: 3*4
  // + 2.
  EXPECT_EQ(code->size(), 14u);
  EXPECT_EQ((*code)[4], '-');
  struct stat st {};
  ASSERT_EQ(::stat("cache/setup_code", &st), 0);
  // The mask drops the file type bits; 0600 lets only the owner read or write the code.
  EXPECT_EQ(st.st_mode & 0777, 0600);
  std::string stored;
  std::getline(std::ifstream("cache/setup_code"), stored);
  EXPECT_EQ(stored, *code);
  auto other = CreateInstallSetupCode();
  ASSERT_TRUE(other);
  EXPECT_NE(*other, *code) << "each start makes a new code";
}

// The machine itself needs no code; everyone else needs the current one.
TEST_F(InstallSetupCodeTest, OnlyOtherMachinesNeedTheCode) {
  EXPECT_FALSE(reaches("198.51.100.4:4000")) << "no code made yet: nobody from outside passes";
  // An empty header must not count as equal to a code that has not been made.
  EXPECT_FALSE(reaches("198.51.100.4:4000", {{"X-Setup-Code", ""}}));
  auto code = CreateInstallSetupCode();
  ASSERT_TRUE(code);
  struct Case {
    const char* name;
    std::string remote;
    std::vector<std::pair<std::string, std::string>> headers;
    bool reached;
  };
  const Case cases[] = {
      {"loopback", "127.0.0.1:4000", {}, true},
      {"IPv6 loopback", "[::1]:4000", {}, true},
      {"another machine without the code", "198.51.100.4:4000", {}, false},
      {"another machine with a wrong code", "198.51.100.4:4000", {{"X-Setup-Code", "AAAA-AAAA-AAAA"}}, false},
      {"another machine with the code", "198.51.100.4:4000", {{"X-Setup-Code", *code}}, true},
      {"a proxy on this machine forwarding someone", "127.0.0.1:4000", {{"X-Forwarded-For", "198.51.100.4"}}, false},
      {"a proxy forwarding someone with the code",
       "127.0.0.1:4000",
       {{"X-Real-IP", "198.51.100.4"}, {"X-Setup-Code", *code}},
       true},
  };
  for (const Case& c : cases) EXPECT_EQ(reaches(c.remote, c.headers), c.reached) << c.name;

  ClearInstallSetupCode();
  // The local copy still holds the old text, so this sends a code that was accepted a moment ago.
  EXPECT_FALSE(reaches("198.51.100.4:4000", {{"X-Setup-Code", *code}})) << "a cleared code no longer opens";
  EXPECT_FALSE(std::ifstream("cache/setup_code").good());
}

TEST_F(InstallSetupCodeTest, TheCheckEndpointTellsThePageToAsk) {
  auto code = CreateInstallSetupCode();
  ASSERT_TRUE(code);
  // Calls the endpoint's handler directly, without the code check around it: it has to answer even
  // a missing or wrong code, so that the page learns to ask for one.
  auto flag = [](std::vector<std::pair<std::string, std::string>> headers) {
    http::Request req = test::wizardRequest("GET", "/api/install/check", "", std::move(headers));
    http::Response res;
    HandleCheckInstall(req, res);
    return test::replyObject(res).at("setup_code_required").as_bool();
  };
  EXPECT_TRUE(flag({}));
  EXPECT_TRUE(flag({{"X-Setup-Code", "wrong"}}));
  EXPECT_FALSE(flag({{"X-Setup-Code", *code}}));
}

}  // namespace
}  // namespace vt::setup

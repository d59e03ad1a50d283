/*
 * Checks the start-up list of page templates from both sides: page names quoted in the sources
 * under src must be on the list, and each listed page must be defined by the repository's template
 * set. Both tests read the source tree and are skipped when its directory is not set.
 */
#include "app/page_templates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "catalogue/catalogue_fixture.h"
#include "core/view/template_set.h"

namespace vt {

using namespace core;

namespace {

// Every page name the code renders is on the start-up list; a name missing from it would only
// fail when its first visitor came.
TEST(PageTemplates, ListHoldsEveryPageTheCodeRenders) {
  if (test::sourceDir().empty()) GTEST_SKIP() << "VANTREL_SOURCE_DIR is not set";
  // Matches only whole quoted literals, so a name joined together at run time goes unseen.
  const std::regex literal(R"re("((public|user|admin|install)/[A-Za-z0-9_./-]+\.html)")re");
  std::set<std::string> used;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(test::sourceDir() / "src")) {
    if (entry.path().extension() != ".cpp" || entry.path().filename() == "page_templates.cpp") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string code = text.str();
    // Group 1 is the name without its quotes: "user/a.html" in quotes gives user/a.html.
    for (std::sregex_iterator it(code.begin(), code.end(), literal), end; it != end; ++it) used.insert((*it)[1]);
  }
  // With nothing found, the loop below would pass without checking a name.
  ASSERT_FALSE(used.empty());
  auto listed = pageTemplateNames();
  for (const std::string& name : used) {
    EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << name;
  }
}

TEST(PageTemplates, TheRepositorysSetDefinesEveryListedPage) {
  if (test::sourceDir().empty()) GTEST_SKIP() << "VANTREL_SOURCE_DIR is not set";
  test::RepoTrees trees;
  ASSERT_TRUE(trees.load());
  auto all = requireTemplates(pageTemplateNames());
  EXPECT_TRUE(all) << all.error().message;

  // The first name is defined, so the error must list just the other two, both in one message.
  const std::string_view wrong[] = {"public/home.html", "public/nope.html", "user/gone.html"};
  auto missing = requireTemplates(wrong);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "templates not defined under template/default: public/nope.html, user/gone.html");
}

}  // namespace
}  // namespace vt

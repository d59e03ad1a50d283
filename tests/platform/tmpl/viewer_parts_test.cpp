// A page rendered once with its viewer parts left open gives, filled for a viewer, exactly what a
// whole render with that viewer's values in place gives; a viewer's value read outside a part
// fails the render.
#include "platform/tmpl/viewer_parts.h"

#include <gtest/gtest.h>

#include <string>

#include "render.h"

namespace vt::tmpl {
namespace {

using testing::show;

// A header part on the root, a part per listed entry in an attribute and in text, a part whose
// call builds its argument from a placeholder, and shared text around them.
constexpr std::string_view kPage =
    R"({{define "viewer_menu"}}{{with .User}}<b>{{.Name}}</b>{{else}}<a href="/login">in</a>{{end}}{{end}}
{{define "viewer_vote"}}<button aria-pressed="{{if .Liked}}true{{else}}false{{end}}" title="{{.Title}}">{{.Count}}</button>{{end}}
{{define "viewer_form"}}{{if .SignedIn}}<form data-who="{{.SignedIn.Name}}"></form>{{else}}<p>sign in</p>{{end}}{{end}}
<header>{{template "viewer_menu" .}}</header>
<ul>{{range .Items}}<li>{{.Title}} {{template "viewer_vote" .}}</li>{{end}}</ul>
{{template "viewer_form" (dict "SignedIn" .User)}}
<footer>{{.Site}}</footer>)";

FunctionTable dictFunction() {
  return {{"dict", [](std::span<const Value> args) -> Result<Value> {
             Map out;
             for (std::size_t i = 0; i + 1 < args.size(); i += 2) out[args[i].asString()] = args[i + 1];
             return Value(std::move(out));
           }}};
}

// The page data with the viewer's values in place, or with placeholders for them.
Value itemsPageData(const Map* viewer) {
  auto pick = [&](const std::string& key) {
    return viewer ? (viewer->contains(key) ? viewer->at(key) : Value()) : viewerValue(key);
  };
  List items;
  for (int id : {1, 2}) {
    items.push_back(Map{{"Title", "Item <" + std::to_string(id) + ">"},
                        {"Count", id * 10},
                        {"Liked", pick("Liked:" + std::to_string(id))}});
  }
  return Map{{"User", pick("User")}, {"Items", List(items)}, {"Site", "A & B"}};
}

TEST(ViewerParts, AFilledPageIsTheWholeRenderOfThatViewer) {
  Set set(dictFunction());
  ASSERT_TRUE(set.parse("page.html", kPage));
  auto parted = set.executeParted("page.html", itemsPageData(nullptr));
  ASSERT_TRUE(parted) << parted.error().message;
  struct Viewer {
    const char* who;
    Map values;
  } viewers[] = {
      {"a guest", {}},
      {"a member who liked the second", {{"User", Map{{"Name", "Ann \"<x>\""}}}, {"Liked:2", true}}},
      {"a member who liked both", {{"User", Map{{"Name", "Bo"}}}, {"Liked:1", true}, {"Liked:2", true}}},
  };
  for (const Viewer& viewer : viewers) {
    SCOPED_TRACE(viewer.who);
    auto whole = set.execute("page.html", itemsPageData(&viewer.values));
    ASSERT_TRUE(whole) << whole.error().message;
    auto filled = parted->fill(viewer.values);
    ASSERT_TRUE(filled) << filled.error().message;
    EXPECT_EQ(*filled, *whole);
  }
  // The shared text holds no viewer's text: it is the same whoever is filled in.
  EXPECT_LT(parted->bytes(), set.execute("page.html", itemsPageData(&viewers[1].values))->size());
}

TEST(ViewerParts, AViewersValueOutsideAPartFailsTheRender) {
  Set set(dictFunction());
  ASSERT_TRUE(set.parse("page.html",
                        R"({{define "viewer_x"}}{{.}}{{end}}{{if .User}}hi {{end}}{{template "viewer_x" .User}})"));
  Map data{{"User", viewerValue("User")}};
  auto parted = set.executeParted("page.html", data);
  ASSERT_FALSE(parted);
  EXPECT_NE(parted.error().message.find("the viewer's value User is read outside a viewer part"), std::string::npos);
  // A whole render never shows a placeholder either.
  EXPECT_NE(show(set.execute("page.html", data)).find("outside a viewer part"), std::string::npos);
  // Read only inside the part, it is filled in.
  ASSERT_TRUE(set.parse("page.html", R"({{define "viewer_x"}}{{.}}{{end}}hi {{template "viewer_x" .User}})"));
  auto fine = set.executeParted("page.html", data);
  ASSERT_TRUE(fine) << fine.error().message;
  EXPECT_EQ(show(fine->fill(Map{{"User", "Cy"}})), "hi Cy");
}

}  // namespace
}  // namespace vt::tmpl

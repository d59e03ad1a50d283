/*
 * Loads the page templates from disk and hands out the current set. ReloadTemplates parses the
 * files from templatePaths into a new set and swaps it in only once all have parsed;
 * currentTemplates gives callers a shared pointer to it. A render that holds an older set can
 * finish with it after a reload. requireTemplates checks names against the current set, so a load
 * has to come first.
 */
#include "core/view/template_set.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <shared_mutex>

#include "core/view/template_functions.h"

namespace vt::core {

namespace {

constexpr const char* kTemplateRoot = "template/default";

// Public templates load in this order, and a new one must be added here to be loaded; files in the
// user and admin folders are found by listing.
constexpr const char* kPublicFiles[] = {
    "favicon_link.html",
    "logout_confirm_modal.html",
    "header.html",
    "footer.html",
    "browse_item_card.html",
    "article_browse_item_card.html",
    "home_featured_card.html",
    "browse_side.html",
    "browse.html",
    "home.html",
    "login.html",
    "register.html",
    "comments.html",
    "item_detail.html",
    "articles.html",
    "article_detail.html",
    "tag_hub.html",
    "site_page.html",
    "terms_body.html",
    "terms.html",
    "privacy_body.html",
    "privacy.html",
    "privacy_mask.html",
    "pager.html",
    "404.html",
    "download_blocked.html",
    "announcements_list.html",
    "announcement_detail.html",
    "unavailable.html",
    "logout.html",
};

// Guards the pointer current, not the sets behind it: readers copy the pointer under a shared lock
// and use the set after releasing it.
std::shared_mutex setMutex;
std::shared_ptr<const tmpl::Set> current;

// Every *.html file of one folder, sorted by name as a glob lists them; a missing folder gives none.
std::vector<std::string> htmlFilesIn(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  // The error_code overloads report failure through ec instead of throwing; an error midway ends
  // the listing with the files found so far.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".html") out.push_back(it->path().string());
  }
  // Directory iteration has no specified order, so sorting keeps the load order the same on each
  // run.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

std::vector<std::string> templatePaths() {
  std::string root = kTemplateRoot;
  std::vector<std::string> paths{root + "/embed_fragments.html"};
  for (const char* file : kPublicFiles) paths.push_back(root + "/public/" + file);
  for (const char* group : {"/user", "/admin"}) {
    for (auto& p : htmlFilesIn(root + group)) paths.push_back(std::move(p));
  }
  return paths;
}

Status ReloadTemplates() {
  std::vector<std::string> paths = templatePaths();
  // Held through the whole parse, so reloads run one after another and currentTemplates waits
  // until the new set is in place or has failed.
  std::unique_lock lock(setMutex);
  auto set = std::make_shared<tmpl::Set>(templateFunctions());
  for (const std::string& path : paths) {
    // Pages are addressed by the names their files define; a file's own top level gets a name
    // that can never clash with those.
    if (auto st = set->parseFile(path, "file:" + path); !st) return st;
  }
  current = std::move(set);
  return {};
}

std::shared_ptr<const tmpl::Set> currentTemplates() {
  std::shared_lock lock(setMutex);
  return current;
}

Status requireTemplates(std::span<const std::string_view> names) {
  auto set = currentTemplates();
  if (!set) return fail("templates are not loaded");
  std::string missing;
  for (std::string_view name : names) {
    if (!set->has(name)) missing += (missing.empty() ? "" : ", ") + std::string(name);
  }
  if (!missing.empty()) return fail("templates not defined under " + std::string(kTemplateRoot) + ": " + missing);
  return {};
}

}  // namespace vt::core

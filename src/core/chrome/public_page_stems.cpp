/*
 * Answers which public pages exist, combining the fixed built-in stems with custom pages supplied
 * by a callback. The callback is held in process-wide state under a lock and asked afresh on each
 * custom lookup, so its answers are never cached here. Until one is set there are no custom pages.
 */
#include "core/chrome/public_page_stems.h"

#include <mutex>
#include <shared_mutex>

#include "platform/base/ascii.h"
#include "platform/base/utf8.h"

namespace vt::core {

namespace {

struct SourceState {
  std::shared_mutex lock;
  CustomPublicPagesSource source;
};

SourceState& sourceState() {
  static SourceState s;
  return s;
}

// The callback is copied under the lock but called after its release, so a slow one does not hold
// up SetCustomPublicPagesSource, and one that calls back into these functions does not deadlock.
std::vector<CustomPublicPage> customPages() {
  CustomPublicPagesSource source;
  {
    std::shared_lock lock(sourceState().lock);
    source = sourceState().source;
  }
  return source ? source() : std::vector<CustomPublicPage>{};
}

}  // namespace

bool isBuiltinPublicPageStem(std::string_view stem) {
  for (std::string_view b : kBuiltinPublicPageStems)
    if (stem == b) return true;
  return false;
}

void SetCustomPublicPagesSource(CustomPublicPagesSource source) {
  std::unique_lock lock(sourceState().lock);
  sourceState().source = std::move(source);
}

std::vector<std::string> AllEditablePublicPageStems() {
  std::vector<std::string> stems(kBuiltinPublicPageStems.begin(), kBuiltinPublicPageStems.end());
  for (CustomPublicPage& page : customPages()) stems.push_back(std::move(page.stem));
  return stems;
}

bool IsCustomPublicPageStem(std::string_view stem) {
  // Only the requested stem is trimmed and lower-cased; page.stem is compared as it comes, so the
  // source has to supply lower-case stems to be found.
  std::string key = lowerAscii(utf8::trimSpace(stem));
  if (key.empty()) return false;
  for (const CustomPublicPage& page : customPages())
    if (page.stem == key) return true;
  return false;
}

bool IsPublicPageOverlayStem(std::string_view stem) {
  // Built-in stems must match in exact case, while custom ones match in any ASCII case.
  return isBuiltinPublicPageStem(utf8::trimSpace(stem)) || IsCustomPublicPageStem(stem);
}

std::string CustomPublicPageLabel(std::string_view stem) {
  std::string key = lowerAscii(utf8::trimSpace(stem));
  for (const CustomPublicPage& page : customPages()) {
    if (page.stem != key) continue;
    std::string_view label = utf8::trimSpace(page.label);
    // A page with a blank label answers with its stem, so an empty result means that no custom
    // page matched.
    return label.empty() ? key : std::string(label);
  }
  return "";
}

std::string PublicPagePath(std::string_view stem) {
  std::string_view t = utf8::trimSpace(stem);
  if (t.empty() || !IsPublicPageOverlayStem(t)) return "/";
  return "/" + std::string(t);
}

}  // namespace vt::core

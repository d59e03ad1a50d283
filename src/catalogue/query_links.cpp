/*
 * Builds list page addresses from query values. browseLinkValues cuts a request's query down to
 * known keys and bounded sizes. The functions that take a path copy the values they are given,
 * drop the page number, change a choice and encode the copy, so the caller's values stay as they
 * were. A page number belongs to the old selection and may not exist in the new one.
 */
#include "catalogue/query_links.h"

#include "catalogue/browse_paths.h"
#include "core/view/page_nav.h"
#include "platform/base/utf8.h"
#include "platform/http/escape.h"

namespace vt::catalogue {

using namespace vt::core;

namespace {

constexpr std::string_view kSingleLinkKeys[] = {"tab", "type", "lang", "db", "q", "tag"};
constexpr std::string_view kCategoryLinkKeys[] = {"category", "cat", "catalog"};
constexpr std::size_t kMaxCategoryLinkValues = 32;
constexpr std::size_t kMaxLinkValueRunes = 200;

// Cutting by runes instead of bytes keeps a multi-byte character from being split at the end.
std::string linkValue(const std::string& value) { return std::string(utf8::truncateRunes(value, kMaxLinkValueRunes)); }

http::Values withoutPage(const http::Values& values) {
  http::Values copy = values;
  copy.remove("page");
  return copy;
}

}  // namespace

http::Values browseLinkValues(const http::Values& query) {
  http::Values out;
  for (std::string_view key : kSingleLinkKeys) {
    if (query.has(key)) out.add(std::string(key), linkValue(query.get(key)));
  }
  std::size_t categories = 0;
  for (std::string_view key : kCategoryLinkKeys) {
    for (const std::string& value : query.all(key)) {
      // The count runs over the three category keys together: 20 "category" and 20 "cat" values
      // leave 20 and 12. Returning here skips only further categories, since the single keys were
      // added first.
      if (categories++ == kMaxCategoryLinkValues) return out;
      out.add(std::string(key), linkValue(value));
    }
  }
  return out;
}

std::string browseClearKeys(std::string_view path, const http::Values& values,
                            std::initializer_list<std::string_view> keys) {
  http::Values copy = withoutPage(values);
  for (std::string_view key : keys) copy.remove(key);
  return pathWithQuery(path, copy);
}

std::string browseWithSingleCat(std::string_view path, const http::Values& values, std::string_view slug) {
  http::Values copy = withoutPage(values);
  // The other two category keys go as well, or an old choice would stand beside the new slug.
  copy.remove("cat");
  copy.remove("catalog");
  copy.set("category", std::string(slug));
  // The copy holds at least "category", so there is a query to follow the "?".
  return std::string(path) + "?" + copy.encode();
}

std::string browseWithQueryKey(std::string_view path, const http::Values& values, std::string_view key,
                               std::string_view value) {
  http::Values copy = withoutPage(values);
  copy.set(std::string(key), std::string(value));
  return pathWithQuery(path, copy);
}

std::string browseWithItemType(std::string_view path, const http::Values& values, int64_t itemType) {
  http::Values copy = withoutPage(values);
  if (itemType == 1 || itemType == 2) {
    copy.set("type", std::to_string(itemType));
  } else {
    copy.remove("type");
  }
  return std::string(path) + "?" + copy.encode();
}

std::string browseFilterQueryLink(std::string_view key, std::string_view value) {
  std::string_view trimmed = utf8::trimSpace(value);
  if (trimmed.empty()) return "";
  // Only the value is escaped, so the key has to be a plain name that needs no escaping.
  return std::string(kBrowsePath) + "?" + std::string(key) + "=" + http::queryEscape(trimmed);
}

}  // namespace vt::catalogue

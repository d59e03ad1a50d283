#pragma once
// The kinds of kept values whose aged values are read again off every request's path
// (off_path.h): each re-read is named by its kind on the site's background work, and a test
// serves the site's pages until every kind here was read again after its request had ended.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vt::db {

enum class KeptKind : uint8_t {
  SiteSettings,
  Announcements,
  SessionUsers,
  GroupRights,
  PublishedItems,
  DownloadRows,
  ItemFacets,
  ItemComments,
  RelatedItems,
  MemberMarks,
  Cards,
  Rankings,
  DictFilters,
  Categories,
  BrowseLists,
  SearchLists,
  BrowseTitles,
  BrowseDictionaries,
  TagCloud,
  TagHubItems,
  TagHubArticles,
  ArticlePages,
};
inline constexpr std::size_t kKeptKindCount = 22;

std::string_view keptKindName(KeptKind kind);

}  // namespace vt::db

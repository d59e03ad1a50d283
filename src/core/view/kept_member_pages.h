#pragma once
// The pages members share (PartedPage, core/view/render.h), kept per database by what they are
// rendered from besides the database: the address asked for, the locale, the site's origin as
// the request names it and the configuration snapshot. A page is read and rendered again after a
// change of the groups `Follows` names and at least every 15 seconds (db/kept/kept_reads.h); the
// members' own values are never among its reads, they are filled in per request.
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "core/view/render.h"
#include "db/kept/kept_reads.h"
#include "db/kept/kept_values.h"
#include "db/sql_runner.h"
#include "platform/http/request.h"

namespace vt::core {

using PartedPagePtr = std::shared_ptr<const PartedPage>;

// The key of req's page, served under the configuration snapshot config, among the kept member
// pages.
std::string memberPageKey(const http::Request& req, const Config* config);

// The name of a viewer's value about one entry of a page's list (their vote on a comment).
std::string entryViewerKey(std::string_view field, int64_t id);
// The list with `fields` of each entry (a map with an "ID") replaced by their placeholders under
// entryViewerKey.
List withEntryPlaceholders(const List& entries, std::initializer_list<std::string_view> fields);

// Runs build so that it reads no kept value older than the change log's present (a page kept
// for many must not be built from a value another request is still renewing).
Result<PartedPagePtr> buildMemberPage(db::SqlRunner& db, const std::function<Result<PartedPagePtr>()>& build);

template <db::ChangeGroups Follows>
struct KeptMemberPages {
  // A page is some tens of kilobytes: the most recently built few hundred.
  static constexpr std::size_t kMaxPages = 256;
  explicit KeptMemberPages(db::KeptValues& kept) : pages(kept.changes(), kMaxPages, Follows) {}
  db::KeptReads<PartedPagePtr> pages;
};

// req's member page under the configuration snapshot config, kept or built now.
template <db::ChangeGroups Follows>
Result<PartedPagePtr> keptMemberPage(const http::Request& req, const Config* config, db::SqlRunner& db,
                                     const std::function<Result<PartedPagePtr>()>& build) {
  auto* kept = db::keptOf<KeptMemberPages<Follows>>(db);
  auto made = [&] { return buildMemberPage(db, build); };
  return kept ? kept->pages.getOrError(memberPageKey(req, config), made) : made();
}

}  // namespace vt::core

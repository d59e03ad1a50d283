/*
 * Supplies the keys, placeholders and build step behind keptMemberPage. A shared page is built
 * with placeholders where members' values differ, and each value is later matched by its viewer
 * key.
 */
#include "core/view/kept_member_pages.h"

#include <cstdint>

#include "core/i18n/translate.h"
#include "core/session/absolute_url.h"
#include "core/web/writer_mark.h"
#include "platform/tmpl/viewer_parts.h"

namespace vt::core {

std::string memberPageKey(const http::Request& req, const Config* config) {
  // The parts are joined by line breaks; a page that varies by anything else needs that added
  // here.
  std::string key = req.target;
  key += '\n';
  key += CurrentLocale();
  key += '\n';
  key += absoluteOrigin(req);
  key += '\n';
  // The kept page holds its snapshot, so no other snapshot takes this address meanwhile.
  key += std::to_string(reinterpret_cast<std::uintptr_t>(config));
  return key;
}

// Field "Vote" and id 42 give "Vote:42"; the code supplying a member's values must build the same
// key.
std::string entryViewerKey(std::string_view field, int64_t id) {
  std::string key(field);
  key += ':';
  key += std::to_string(id);
  return key;
}

List withEntryPlaceholders(const List& entries, std::initializer_list<std::string_view> fields) {
  List out;
  out.reserve(entries.size());
  for (const Value& entry : entries) {
    Map marked = entry.asMap();
    const int64_t id = entry["ID"].asInt();
    for (std::string_view field : fields)
      marked.insert_or_assign(std::string(field), tmpl::viewerValue(entryViewerKey(field, id)));
    out.push_back(std::move(marked));
  }
  return out;
}

Result<PartedPagePtr> buildMemberPage(db::SqlRunner& db, const std::function<Result<PartedPagePtr>()>& build) {
  db::KeptValues* kept = db.kept();
  if (!kept) return build();
  // Lives until build has returned, so the raised mark covers its reads.
  RaisedWriterMark raised(kept->changes().current());
  return build();
}

}  // namespace vt::core

/*
 * Turns stored announcement records into the rows shown to visitors and to the back office. Each
 * read trims titles and normalises colours on the way out, so stored values may be untidy. The
 * paged lists count first, then fetch one page and convert it through a shared template. The
 * navigation list instead goes through a keeper of earlier results, which runs the query only when
 * it has no current answer for that limit.
 */
#include "core/announcements/announcement_store.h"

#include <memory>
#include <string>

#include "db/database.h"
#include "db/kept/kept_reads.h"
#include "platform/base/ascii.h"
#include "platform/base/utf8.h"
#include "stores/announcements/announcement_reads.h"
#include "stores/announcements/announcement_writes.h"

namespace vt::core {

using namespace db;

namespace {

// The colour is checked again on reading, so a malformed stored value reaches the page as empty
// text.
AnnouncementSummary summaryOf(const stores::AnnouncementRecord& r) {
  return AnnouncementSummary{r.id,
                             utf8::trimmedCopy(r.fields.title),
                             r.fields.publishedAt,
                             r.fields.showInNav,
                             r.fields.sortOrder,
                             NormalizeNavTextColor(r.fields.navTextColor)};
}

// Pages count from 1 and anything lower is taken as the first: page 3 of size 20 skips 40 rows,
// page 0 skips none. Widening size first keeps the product from overflowing int.
int64_t pageOffset(int page, int size) { return int64_t{size} * (page < 1 ? 0 : page - 1); }

// The total is the count passed in, not the number of items on this page. If both reads failed,
// the count's error is the one returned.
template <class Item>
Result<AnnouncementPage<Item>> pageOf(const Result<int64_t>& total,
                                      const Result<std::vector<stores::AnnouncementRecord>>& records,
                                      Item (*convert)(const stores::AnnouncementRecord&)) {
  if (!total) return std::unexpected(total.error());
  if (!records) return std::unexpected(records.error());
  AnnouncementPage<Item> out;
  out.total = *total;
  for (const stores::AnnouncementRecord& r : *records) out.items.push_back(convert(r));
  return out;
}

}  // namespace

AnnouncementAdminRow announcementAdminRowOf(const stores::AnnouncementRecord& r) {
  return AnnouncementAdminRow{r.id,
                              r.fields.showInNav,
                              NormalizeNavTextColor(r.fields.navTextColor),
                              r.fields.sortOrder,
                              static_cast<int64_t>(r.fields.status),
                              utf8::trimmedCopy(r.fields.title),
                              r.fields.body,
                              r.fields.publishedAt,
                              r.createdAt,
                              r.updatedAt,
                              r.createdBy};
}

std::string NormalizeNavTextColor(std::string_view text) {
  std::string_view t = utf8::trimSpace(text);
  // Both sizes include the "#": " #FFF " trims to 4 bytes and gives "#fff", while "#12345" has 7
  // but "#1234" has 5 and is refused.
  if (!t.starts_with('#') || (t.size() != 4 && t.size() != 7)) return "";
  std::string out = "#";
  for (char c : t.substr(1)) {
    if (!isAsciiHexDigit(c)) return "";
    out += lowerAsciiChar(c);
  }
  return out;
}

namespace {

// Rows with a blank title are dropped after the query has applied the limit, so the list can be
// shorter than asked.
Result<std::vector<AnnouncementSummary>> readNavAnnouncements(Database& db, int limit) {
  auto records = stores::listNavAnnouncements(db, limit);
  if (!records) return std::unexpected(records.error());
  std::vector<AnnouncementSummary> out;
  for (const stores::AnnouncementRecord& record : *records) {
    AnnouncementSummary s = summaryOf(record);
    if (s.Title.empty()) continue;
    s.ShowInNav = true;
    out.push_back(std::move(s));
  }
  return out;
}

// Every page shows them: kept between requests, per limit.
struct KeptNavAnnouncements {
  explicit KeptNavAnnouncements(KeptValues& kept)
      : reads(kept.changes(), 4, groupBit(ChangeGroup::Announcements), kept.offPathReads(KeptKind::Announcements)) {}
  KeptReads<std::vector<AnnouncementSummary>> reads;
};

}  // namespace

Result<std::vector<AnnouncementSummary>> ListAnnouncementsNav(Database& db, int limit) {
  // Corrected before it becomes the key, so limits 0 and 50 share the entry "8".
  if (limit < 1 || limit > 20) limit = 8;
  return db.kept()->get<KeptNavAnnouncements>().reads.getOrError(
      std::to_string(limit), [&db, limit] { return readNavAnnouncements(db, limit); });
}

Result<AnnouncementPage<AnnouncementSummary>> ListAnnouncementsPublic(SqlRunner& db, int page, int pageSize) {
  auto total = stores::countPublishedAnnouncements(db);
  if (!total) return std::unexpected(total.error());
  // Corrected before the offset is worked out, which multiplies by it: page 3 with size 500
  // becomes size 20, offset 40.
  if (pageSize < 1 || pageSize > 100) pageSize = 20;
  return pageOf(total, stores::listPublishedAnnouncements(db, pageSize, pageOffset(page, pageSize)), &summaryOf);
}

Result<AnnouncementPage<AnnouncementAdminRow>> ListAnnouncementsAdmin(SqlRunner& db, int page, int pageSize) {
  auto total = stores::countAnnouncements(db);
  if (!total) return std::unexpected(total.error());
  if (pageSize < 1 || pageSize > 200) pageSize = 100;
  return pageOf(total, stores::listAnnouncements(db, pageSize, pageOffset(page, pageSize)), &announcementAdminRowOf);
}

Result<AnnouncementAdminRow> GetAnnouncementAdmin(SqlRunner& db, int64_t id) {
  if (id <= 0) return failInvalid("invalid id");
  auto record = stores::readAnnouncement(db, id);
  if (!record) return std::unexpected(record.error());
  // Two layers: the outer result carries a failed query, the inner value may be empty. An empty
  // one or a record with ID 0 both mean no such announcement.
  if (!*record || (*record)->id == 0) return failNotFound("not found");
  return announcementAdminRowOf(**record);
}

Status DeleteAnnouncementAdmin(SqlRunner& db, int64_t id) {
  if (id <= 0) return failInvalid("invalid id");
  return stores::deleteAnnouncement(db, id);
}

}  // namespace vt::core

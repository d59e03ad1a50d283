#include "catalogue/tag_cloud.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "catalogue/browse_paths.h"
#include "db/kept/kept_reads.h"
#include "db/kept/kept_values.h"
#include "platform/base/utf8.h"
#include "platform/http/escape.h"
#include "stores/tags/tag_lists.h"

namespace vt::catalogue {

using namespace vt::db;

namespace {

constexpr size_t kCloudSize = 40;

// Every text written for a key, numbered once: a tally's rows name texts by number, so that
// bringing a tally up to date copies numbers, not strings.
struct TagTexts {
  std::vector<std::pair<std::string, std::string>> byNumber;  // key, tag
  std::map<std::pair<std::string, std::string>, uint32_t> numbers;
};

// An item's row: (item, text number).
using TallyRow = std::pair<int64_t, uint32_t>;

// The published items' tag rows, the cloud counted from them. A change of some items re-reads
// only their rows (the statement that counts every row reads 117,000 of them on the bench
// catalogue, a tenth of a second of database work for each approval).
struct CloudTally {
  std::shared_ptr<const TagTexts> texts;
  std::vector<TallyRow> rows;  // sorted
  std::vector<int64_t> uses;   // rows per text number
  std::shared_ptr<const List> entries;
};
using KeptTally = std::shared_ptr<const CloudTally>;

// The rows as numbers; texts not known yet are added to a copy of `known`.
std::vector<TallyRow> numbered(const std::vector<stores::PublishedTagRow>& rows,
                               std::shared_ptr<const TagTexts>& known) {
  std::shared_ptr<TagTexts> added;
  std::vector<TallyRow> out;
  out.reserve(rows.size());
  for (const stores::PublishedTagRow& row : rows) {
    std::pair<std::string, std::string> text{row.key, row.tag};
    const TagTexts& texts = added ? *added : *known;
    if (auto it = texts.numbers.find(text); it != texts.numbers.end()) {
      out.emplace_back(row.itemID, it->second);
      continue;
    }
    if (!added) added = std::make_shared<TagTexts>(*known);
    const auto number = static_cast<uint32_t>(added->byNumber.size());
    added->numbers.emplace(text, number);
    added->byNumber.push_back(std::move(text));
    out.emplace_back(row.itemID, number);
  }
  if (added) known = std::move(added);
  std::sort(out.begin(), out.end());
  return out;
}

// The 40 keys with the most rows (then by key): Label is the smallest text written for the key
// (trimmed; the key when every text is blank).
std::shared_ptr<const List> cloudEntries(const TagTexts& texts, const std::vector<int64_t>& uses) {
  struct Tag {
    int64_t count = 0;
    std::string_view label;
  };
  std::unordered_map<std::string_view, Tag> byKey;
  for (size_t number = 0; number < uses.size(); ++number) {
    if (uses[number] <= 0) continue;
    const auto& [rawKey, rawTag] = texts.byNumber[number];
    std::string_view key = utf8::trimSpace(rawKey);
    if (key.empty()) continue;
    Tag& tag = byKey[key];
    tag.count += uses[number];
    std::string_view label = utf8::trimSpace(rawTag);
    if (!label.empty() && (tag.label.empty() || label < tag.label)) tag.label = label;
  }
  std::vector<std::pair<std::string_view, Tag>> ranked(byKey.begin(), byKey.end());
  auto more = [](const auto& a, const auto& b) {
    return a.second.count != b.second.count ? a.second.count > b.second.count : a.first < b.first;
  };
  const size_t shown = std::min(ranked.size(), kCloudSize);
  std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(shown), ranked.end(), more);
  List entries;
  entries.reserve(shown);
  for (size_t n = 0; n < shown; ++n) {
    const auto& [key, tag] = ranked[n];
    entries.push_back(Map{
        {"Label", std::string(tag.label.empty() ? key : tag.label)},
        {"Key", std::string(key)},
        {"Count", tag.count},
        {"URL", std::string(kBrowsePath) + "?tag=" + http::queryEscape(key)},
        {"Active", false},
    });
  }
  return std::make_shared<const List>(std::move(entries));
}

KeptTally tallied(std::shared_ptr<const TagTexts> texts, std::vector<TallyRow> rows) {
  auto tally = std::make_shared<CloudTally>();
  tally->uses.assign(texts->byNumber.size(), 0);
  for (const auto& [item, number] : rows) ++tally->uses[number];
  tally->entries = cloudEntries(*texts, tally->uses);
  tally->texts = std::move(texts);
  tally->rows = std::move(rows);
  return tally;
}

Result<KeptTally> readTally(SqlRunner& db) {
  auto rows = stores::listPublishedTagRows(db);
  if (!rows) return std::unexpected(rows.error());
  std::shared_ptr<const TagTexts> texts = std::make_shared<const TagTexts>();
  std::vector<TallyRow> numberedRows = numbered(*rows, texts);
  return tallied(std::move(texts), std::move(numberedRows));
}

// The tally after these items changed: their rows replaced by the ones they have now.
Result<std::optional<KeptTally>> patchedTally(SqlRunner& db, const KeptTally& kept,
                                              const std::vector<int64_t>& changed) {
  auto now = stores::listPublishedTagRowsOf(db, changed);
  if (!now) return std::unexpected(now.error());
  std::shared_ptr<const TagTexts> texts = kept->texts;
  std::vector<TallyRow> fresh = numbered(*now, texts);
  auto isChanged = [&](const TallyRow& row) { return std::binary_search(changed.begin(), changed.end(), row.first); };
  std::vector<TallyRow> before;
  std::copy_if(kept->rows.begin(), kept->rows.end(), std::back_inserter(before), isChanged);
  if (before == fresh) return kept;
  std::vector<TallyRow> others;
  others.reserve(kept->rows.size() - before.size());
  std::remove_copy_if(kept->rows.begin(), kept->rows.end(), std::back_inserter(others), isChanged);
  std::vector<TallyRow> rows;
  rows.reserve(others.size() + fresh.size());
  std::merge(others.begin(), others.end(), fresh.begin(), fresh.end(), std::back_inserter(rows));
  return tallied(std::move(texts), std::move(rows));
}

struct KeptCloud {
  explicit KeptCloud(KeptValues& kept)
      : reads(kept.changes(), 1, groups(ChangeGroup::Items, ChangeGroup::Tags), kept.offPathReads(KeptKind::TagCloud)) {
  }
  KeptReads<KeptTally> reads;
};

}  // namespace

Result<std::shared_ptr<const List>> browseTagCloudEntries(SqlRunner& db) {
  KeptCloud* kept = keptOf<KeptCloud>(db);
  if (!kept) {
    auto tally = readTally(db);
    if (!tally) return std::unexpected(tally.error());
    return (*tally)->entries;
  }
  auto tally = kept->reads.getOrError(
      "", [&db] { return readTally(db); },
      [&db](const KeptTally& tally, const std::vector<int64_t>& changed) { return patchedTally(db, tally, changed); });
  if (!tally) return std::unexpected(tally.error());
  return (*tally)->entries;
}

}  // namespace vt::catalogue

/*
 * Builds the tag views of many items or articles at once, grouped by owner id. Relation rows are
 * read first, legacy rows then fill in for items that had none, and a last query over all
 * collected keys blanks the URL of tags that are not enabled. A failed read is not reported: it
 * only leaves its tags or its link check out of the result.
 */
#include "services/tags/tag_views.h"

#include <set>
#include <vector>

#include "platform/base/utf8.h"
#include "services/tags/tag_parse.h"
#include "stores/tags/tag_registry.h"
#include "stores/tags/tag_relations.h"

namespace vt::services {

using namespace db;

namespace {

// The slash and the percent sign are not kept, so a key can neither open a second path segment nor
// pass for an escape. Bytes from 0x80 up are not kept either, so non-ASCII text is escaped byte by
// byte.
bool keptInPathSegment(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '~':
    case '$':
    case '&':
    case '+':
    case ',':
    case ':':
    case ';':
    case '=':
    case '@':
      return true;
    default:
      return false;
  }
}

void addViews(std::map<int64_t, List>& out, const std::vector<stores::TagLabel>& tags, bool normalizeKey) {
  for (const stores::TagLabel& t : tags) {
    std::string key = normalizeKey ? NormalizeTagKey(t.key) : utf8::trimmedCopy(t.key);
    if (key.empty()) continue;
    // Indexing creates the owner's entry on its first tag with a key, so owners without one stay
    // absent from the map.
    out[t.owner].push_back(Map{{"Tag", utf8::trimmedCopy(t.tag)}, {"Key", key}, {"URL", tagHubPath(key)}});
  }
}

// A failed read leaves the links: the hub itself says when it has nothing.
void unlinkTagsNotEnabled(SqlRunner& db, std::map<int64_t, List>& views) {
  // A set, so a key shared by many cards is asked for once.
  std::set<std::string> keys;
  for (const auto& [id, tags] : views) {
    for (const Value& tag : tags) keys.insert(tag["Key"].asString());
  }
  auto enabled = stores::enabledTagKeys(db, keys);
  if (!enabled) return;
  for (auto& [id, tags] : views) {
    for (Value& tag : tags) {
      if (enabled->contains(tag["Key"].asString())) continue;
      Map plain = tag.asMap();
      plain.insert_or_assign("URL", std::string());
      tag = Value(std::move(plain));
    }
  }
}

}  // namespace

// For example, "c++ é" gives "/tag/c++%20%C3%A9": the plus signs are kept, the space and the two
// bytes of the accented letter are escaped.
std::string tagHubPath(std::string_view key) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string path = "/tag/";
  for (unsigned char c : utf8::trimSpace(key)) {
    if (keptInPathSegment(c)) {
      path += static_cast<char>(c);
    } else {
      path += '%';
      path += kHex[c >> 4];
      path += kHex[c & 0xF];
    }
  }
  return path;
}

std::map<int64_t, List> tagHubTagViews(SqlRunner& db, std::span<const int64_t> ids, TagHubKind kind) {
  std::map<int64_t, List> out;
  if (ids.empty()) return out;
  if (kind == TagHubKind::Article) {
    auto tags = stores::listTagRelationsOf(db, stores::TagOwner::Article, ids);
    if (tags) addViews(out, *tags, false);
    unlinkTagsNotEnabled(db, out);
    return out;
  }
  auto tags = stores::listTagRelationsOf(db, stores::TagOwner::Item, ids);
  // Items without registry relations show their legacy tag rows.
  std::set<int64_t> related;
  if (tags) {
    // Every owner with a relation row is noted, even if addViews skips its blank key, so it gets
    // no legacy tags. After a failed read the set is empty and all ids try the legacy rows.
    for (const stores::TagLabel& t : *tags) related.insert(t.owner);
    addViews(out, *tags, false);
  }
  std::vector<int64_t> legacy;
  for (int64_t id : ids) {
    if (!related.contains(id)) legacy.push_back(id);
  }
  auto legacyTags = stores::listLegacyItemTagsOf(db, legacy);
  if (legacyTags) addViews(out, *legacyTags, true);
  unlinkTagsNotEnabled(db, out);
  return out;
}

}  // namespace vt::services

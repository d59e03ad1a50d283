/*
 * Turns tag text into display names and the keys that identify tags. Both comma parsers run
 * through one worker and differ only in their limit: it splits the text, collapses white space,
 * checks each piece and lower-cases it into a key, and the first bad piece refuses the whole
 * input. The pipe splitter reads names and keys joined by a query, so it refuses nothing and skips
 * pairs that are blank on both sides.
 */
#include "services/tags/tag_parse.h"

#include <unordered_set>

#include "platform/base/utf8.h"
#include "services/tags/unicode_case.h"

namespace vt::services {

namespace {

// Trimmed, each inner run of Unicode white space replaced by one space.
std::string collapseSpace(std::string_view s) {
  std::string out;
  bool pendingSpace = false;
  while (!s.empty()) {
    utf8::Decoded d = utf8::decode(s);
    if (utf8::isSpace(d.rune)) {
      // White space is only noted here and written before the next visible rune, so leading and
      // trailing runs vanish: "  a   b " gives "a b".
      pendingSpace = !out.empty();
    } else {
      if (pendingSpace) out += ' ';
      pendingSpace = false;
      utf8::append(out, d.rune);
    }
    s.remove_prefix(d.size);
  }
  return out;
}

bool isRefusedTagRune(char32_t r) {
  if (r <= 0x1F && r != '\t' && r != '\n' && r != '\r') return true;
  switch (r) {
    case '<':
    case '>':
    case '%':
    case '&':
    // SplitTagsPipe splits on this character, so a name holding it would come back as two.
    case '|':
    case '\\':
    case '/':
      return true;
    default:
      return false;
  }
}

std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  size_t pos = 0;
  for (size_t hit; (hit = s.find(from, pos)) != std::string_view::npos; pos = hit + from.size()) {
    out.append(s.substr(pos, hit - pos));
    out.append(to);
  }
  out.append(s.substr(pos));
  return out;
}

// Blank parts are kept: "a,,b" gives "a", "" and "b", and empty text gives one empty part. The
// parts are views into s, which must outlive them.
std::vector<std::string_view> splitOn(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t pos = 0;
  for (size_t hit; (hit = s.find(sep, pos)) != std::string_view::npos; pos = hit + 1) {
    parts.push_back(s.substr(pos, hit - pos));
  }
  parts.push_back(s.substr(pos));
  return parts;
}

Result<ParsedTags> parseTags(std::string_view input, size_t limit) {
  ParsedTags out;
  std::string text(utf8::trimmedCopy(replaceAll(utf8::trimSpace(input), "，", ",")));
  if (text.empty()) return out;
  std::unordered_set<std::string> seen;
  for (std::string_view piece : splitOn(text, ',')) {
    std::string name = collapseSpace(piece);
    if (name.empty()) continue;
    std::vector<char32_t> runes = utf8::toRunes(name);
    // Counted in code points after collapsing, so a three-byte character costs one, not three.
    if (runes.size() > kMaxTagRunes) return failInvalid("tag_bad_len");
    for (char32_t r : runes) {
      if (isRefusedTagRune(r)) return failInvalid("tag_bad_char");
    }
    std::string key = lowerUnicode(name);
    // The first spelling wins: "Foo, foo" keeps the name "Foo" under the key "foo". Repeats leave
    // before the limit check, so they use up no place.
    if (!seen.insert(key).second) continue;
    if (out.keys.size() == limit) return failInvalid("tag_too_many");
    out.names.push_back(std::move(name));
    out.keys.push_back(std::move(key));
  }
  return out;
}

}  // namespace

std::string NormalizeTagKey(std::string_view text) { return lowerUnicode(collapseSpace(text)); }

Result<ParsedTags> ParseItemTagsFromComma(std::string_view input) { return parseTags(input, kMaxItemTags); }

Result<ParsedTags> ParseArticleTagsFromComma(std::string_view input) { return parseTags(input, kMaxArticleTags); }

Map makeTagRow(std::string tag, std::string key) {
  return Map{{"Key", Value(std::move(key))}, {"Tag", Value(std::move(tag))}};
}

std::string JoinTagsCommaForForm(const List& rows) {
  std::string out;
  for (const Value& row : rows) {
    std::string_view tag = utf8::trimSpace(row["Tag"].asString());
    if (tag.empty()) continue;
    if (!out.empty()) out += ", ";
    out += tag;
  }
  return out;
}

PipeTags SplitTagsPipe(std::string_view namesPipe, std::string_view keysPipe) {
  PipeTags out;
  if (namesPipe.empty() && keysPipe.empty()) return out;
  std::vector<std::string_view> names = splitOn(namesPipe, '|');
  std::vector<std::string_view> keys = splitOn(keysPipe, '|');
  // Entries of the longer column that have no partner are dropped.
  size_t n = std::min(names.size(), keys.size());
  for (size_t i = 0; i < n; ++i) {
    std::string name(utf8::trimSpace(names[i]));
    std::string key = NormalizeTagKey(keys[i]);
    if (name.empty() && key.empty()) continue;
    // Copies the key, which must happen before the key is moved into the row below.
    if (name.empty()) name = key;
    out.rows.push_back(makeTagRow(std::move(name), std::move(key)));
  }
  out.any = !out.rows.empty();
  return out;
}

}  // namespace vt::services

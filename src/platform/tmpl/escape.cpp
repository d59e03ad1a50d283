/*
 * Writes template values as text that fits the place where they appear. `writeEscaped` takes the
 * text and content kind from a value and passes them through the steps of an `EscapeChain`;
 * `applyStep` carries out each step by a replacement table, a filter or percent-encoding. The
 * tables are built at compile time and have an entry for each ASCII byte, where an empty entry
 * means that the byte is copied. The `append` functions at the end work on plain strings without a
 * chain.
 */
#include "platform/tmpl/escape.h"

#include <array>

#include "platform/base/ascii.h"
#include "platform/base/json_encode.h"
#include "platform/base/percent_encode.h"
#include "platform/tmpl/context.h"

namespace vt::tmpl {

namespace {

// Stands in for a value that is unsafe where it is used.
constexpr std::string_view kFailsafe = "ZgotmplZ";
constexpr char kHex[] = "0123456789abcdef";

// Describes the text that enters the first step. `writeEscaped` falls back to `Plain` after that,
// because escaped output is no longer markup.
enum class Content { Plain, Html, Script };

using Table = std::array<std::string_view, 128>;

// Without `amp` existing references survive, so "&lt;" in HTML does not turn into "&amp;lt;".
// `noSpace` adds the bytes that would end or upset an unquoted value.
constexpr Table makeHtmlTable(bool amp, bool noSpace) {
  Table t{};
  t[0] = noSpace ? "&#xfffd;" : "\xEF\xBF\xBD";
  t['"'] = "&#34;";
  if (amp) t['&'] = "&amp;";
  t['\''] = "&#39;";
  t['+'] = "&#43;";
  t['<'] = "&lt;";
  t['>'] = "&gt;";
  if (noSpace) {
    t['\t'] = "&#9;";
    t['\n'] = "&#10;";
    t['\v'] = "&#11;";
    t['\f'] = "&#12;";
    t['\r'] = "&#13;";
    t[' '] = "&#32;";
    t['='] = "&#61;";
    t['`'] = "&#96;";
  }
  return t;
}

constexpr Table kHtml = makeHtmlTable(true, false);
constexpr Table kHtmlNorm = makeHtmlTable(false, false);
constexpr Table kNoSpace = makeHtmlTable(true, true);
constexpr Table kNoSpaceNorm = makeHtmlTable(false, true);

constexpr Table makeJsTable(bool regexp) {
  Table t{};
  t[0] = "\\u0000";
  t['\t'] = "\\t";
  t['\n'] = "\\n";
  t['\v'] = "\\u000b";
  t['\f'] = "\\f";
  t['\r'] = "\\r";
  t['"'] = "\\u0022";
  t['&'] = "\\u0026";
  t['\''] = "\\u0027";
  t['+'] = "\\u002b";
  t['/'] = "\\/";
  t['<'] = "\\u003c";
  t['>'] = "\\u003e";
  t['\\'] = "\\\\";
  t['`'] = "\\u0060";
  if (regexp) {
    t['$'] = "\\$";
    t['('] = "\\(";
    t[')'] = "\\)";
    t['*'] = "\\*";
    t['-'] = "\\-";
    t['.'] = "\\.";
    t['?'] = "\\?";
    t['['] = "\\[";
    t[']'] = "\\]";
    t['^'] = "\\^";
    t['{'] = "\\{";
    t['|'] = "\\|";
    t['}'] = "\\}";
  }
  return t;
}

constexpr Table kJsString = makeJsTable(false);
constexpr Table kJsRegexp = makeJsTable(true);

constexpr Table makeCssTable() {
  Table t{};
  t[0] = "\\0";
  t['\t'] = "\\9";
  t['\n'] = "\\a";
  t['\f'] = "\\c";
  t['\r'] = "\\d";
  t['"'] = "\\22";
  t['&'] = "\\26";
  t['\''] = "\\27";
  t['('] = "\\28";
  t[')'] = "\\29";
  t['+'] = "\\2b";
  t['/'] = "\\2f";
  t[':'] = "\\3a";
  t[';'] = "\\3b";
  t['<'] = "\\3c";
  t['>'] = "\\3e";
  t['\\'] = "\\\\";
  t['{'] = "\\7b";
  t['}'] = "\\7d";
  return t;
}
constexpr Table kCss = makeCssTable();

// The bytes a table replaces, as one flag per byte value, so that runs of plain text are
// skipped by a tight scan and appended whole.
struct Replaced {
  // Covers 256 values although a table has 128. The upper half stays false, which keeps `replace`
  // from indexing past the table on UTF-8 bytes.
  std::array<bool, 256> any{};
  constexpr explicit Replaced(const Table& table) {
    for (size_t c = 0; c < table.size(); ++c) any[c] = !table[c].empty();
  }
};

// The table is a template argument so that its flags can be computed at compile time, once per
// table.
template <const Table& table>
void replace(std::string_view s, std::string& out) {
  static constexpr Replaced replaced(table);
  out.reserve(out.size() + s.size());
  size_t written = 0;
  const size_t n = s.size();
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (!replaced.any[c]) continue;
    out.append(s.data() + written, i - written);
    out.append(table[c]);
    written = i + 1;
  }
  out.append(s.data() + written, n - written);
}

// Script strings also escape the line separators U+2028 and U+2029, which end a JS line.
void replaceJs(std::string_view s, const Table& table, bool templateLiteral, std::string& out) {
  size_t written = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::string_view repl;
    size_t len = 1;
    if (c < 0x20 && table[c].empty()) {
      out.append(s.substr(written, i - written));
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
      written = i + 1;
      continue;
    }
    if (c < 128) repl = table[c];
    if (templateLiteral && c == '$') repl = "\\u0024";  // no ${...} substitution
    // In UTF-8 the two separators are E2 80 A8 and E2 80 A9; the mask lets both last bytes
    // through. `len` then makes the loop skip all three bytes.
    if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8) {
      repl = static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      len = 3;
    }
    if (repl.empty()) continue;
    out.append(s.substr(written, i - written));
    out.append(repl);
    written = i + len;
    i += len - 1;
  }
  out.append(s.substr(written));
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// For example "<b" becomes "\3c b", since 'b' would be read as another hex digit, while "<z"
// becomes "\3cz". At the end of the value the space is added too, because the template text that
// follows is not known here.
void cssEscape(std::string_view s, std::string& out) {
  size_t written = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 128 || kCss[c].empty()) continue;
    out.append(s.substr(written, i - written));
    out.append(kCss[c]);
    written = i + 1;
    // A hex escape runs on into following hex digits or a space unless something ends it.
    if (kCss[c] != "\\\\" && (written == s.size() || isHex(s[written]) ||
                              std::string_view(" \t\n\f\r").find(s[written]) != std::string_view::npos))
      out += ' ';
  }
  out.append(s.substr(written));
}

bool isCssNameChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c >= 0x80;
}

// Refuses a value as a whole instead of escaping it, so nothing of `s` is written before the scan
// is done. `id` gathers the name characters in lower case without what lies between them, so that
// "ex-pression" is still found to spell "expression".
void cssValueFilter(std::string_view s, std::string& out) {
  std::string id;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    switch (c) {
      case 0:
      case '"':
      case '\'':
      case '(':
      case ')':
      case '/':
      case ';':
      case '@':
      case '[':
      case '\\':
      case ']':
      case '`':
      case '{':
      case '}':
      case '<':
      case '>':
        out += kFailsafe;
        return;
      case '-':
        if (i != 0 && s[i - 1] == '-') {  // <!-- or -->
          out += kFailsafe;
          return;
        }
        break;
      default:
        if (isCssNameChar(static_cast<unsigned char>(c))) id += lowerAsciiChar(c);
    }
  }
  if (id.find("expression") != std::string::npos || id.find("mozbinding") != std::string::npos) {
    out += kFailsafe;
    return;
  }
  out.append(s);
}

// Percent-encodes s. Normalising keeps reserved characters and existing escapes so a URL keeps
// its meaning; otherwise everything but unreserved characters is encoded (query parts).
// Bytes a URL keeps as they are: unreserved ones always, reserved ones when normalising.
constexpr std::array<bool, 256> urlKeptBytes(bool normalize) {
  std::array<bool, 256> kept{};
  for (int c = 0; c < 256; ++c) {
    kept[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              std::string_view("-._~").find(static_cast<char>(c)) != std::string_view::npos ||
              (normalize && std::string_view("!#$&*+,/:;=?@[]").find(static_cast<char>(c)) != std::string_view::npos);
  }
  return kept;
}

// "a b%20" gives "a%20b%20" when normalising, but "a%20b%2520" for a query, where the percent sign
// is data like everything else.
void urlEscape(std::string_view s, bool normalize, std::string& out) {
  static constexpr std::array<bool, 256> kKeptNormalizing = urlKeptBytes(true);
  static constexpr std::array<bool, 256> kKeptInQuery = urlKeptBytes(false);
  const std::array<bool, 256>& kept = normalize ? kKeptNormalizing : kKeptInQuery;
  out.reserve(out.size() + s.size());
  size_t written = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (kept[c]) continue;
    // An existing escape stays when normalising.
    if (c == '%' && normalize && i + 2 < s.size() && isHex(s[i + 1]) && isHex(s[i + 2])) continue;
    out.append(s.data() + written, i - written);
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
    written = i + 1;
  }
  out.append(s.data() + written, s.size() - written);
}

bool isSafeUrl(std::string_view s) {
  size_t colon = s.find(':');
  if (colon == std::string_view::npos) return true;
  std::string_view scheme = s.substr(0, colon);
  if (scheme.find('/') != std::string_view::npos) return true;
  const std::string lower = lowerAscii(scheme);
  return lower == "http" || lower == "https" || lower == "mailto";
}

// Drops tags and comments so trusted HTML reads as text in an attribute.
std::string stripTags(std::string_view s) {
  // "<b>hi</b>" gives "hi". A '<' that cannot start a tag, as in "1 < 2", is kept; an unfinished
  // tag or comment takes the rest of the text with it.
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s.substr(i, 4) == "<!--") {
      size_t end = s.find("-->", i + 4);
      i = end == std::string_view::npos ? s.size() : end + 3;
      continue;
    }
    if (s[i] == '<' && i + 1 < s.size() && (isAsciiAlpha(s[i + 1]) || s[i + 1] == '/' || s[i + 1] == '!')) {
      size_t end = s.find('>', i);
      i = end == std::string_view::npos ? s.size() : end + 1;
      continue;
    }
    out += s[i++];
  }
  return out;
}

bool isScriptIdentChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

void jsValue(const Value& v, std::string& out) {
  if (auto script = v.asScript()) {
    out += script->js;
    return;
  }
  // The number 5 comes out as " 5 ", so "return" directly before it stays a word of its own.
  // Strings, arrays and objects begin and end with punctuation and get no spaces.
  std::string json;
  appendJSON(json, v);
  // Keep numbers and keywords from running into neighbouring identifiers.
  bool pad = isScriptIdentChar(json.front()) || isScriptIdentChar(json.back());
  if (pad) out += ' ';
  out += json;
  if (pad) out += ' ';
}

void applyStep(Escaper e, std::string_view s, Content k, std::string& out) {
  switch (e) {
    case Escaper::Html:
      if (k == Content::Html)
        out.append(s);
      else
        replace<kHtml>(s, out);
      return;
    // Tags mean nothing in such an element, so even HTML has its '<' escaped; only its character
    // references are left as they are.
    case Escaper::Rcdata:
      if (k == Content::Html)
        replace<kHtmlNorm>(s, out);
      else
        replace<kHtml>(s, out);
      return;
    case Escaper::Attr:
      if (k == Content::Html)
        replace<kHtmlNorm>(stripTags(s), out);
      else
        replace<kHtml>(s, out);
      return;
    case Escaper::AttrUnquoted:
      // Writing nothing would let the next attribute be taken as the value: in "a= b=1" the value
      // of "a" is "b=1".
      if (s.empty())
        out += kFailsafe;
      else if (k == Content::Html)
        replace<kNoSpaceNorm>(stripTags(s), out);
      else
        replace<kNoSpace>(s, out);
      return;
    case Escaper::AttrName: {
      const std::string name = lowerAscii(s);
      // The value that follows is escaped as a plain attribute, so names whose values are script,
      // style or a URL cannot be allowed: "title" passes, "onclick" does not.
      bool ok = !name.empty() && attrKind(name) == AttrKind::None;
      for (char c : name) ok = ok && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
      out += ok ? std::string_view(name) : kFailsafe;
      return;
    }
    case Escaper::UrlFilter:
      // The leading '#' of the replacement makes it a mere fragment, so the link stays on the
      // current page.
      if (isSafeUrl(s))
        out.append(s);
      else
        out += "#ZgotmplZ";
      return;
    case Escaper::UrlNormalize:
      urlEscape(s, true, out);
      return;
    case Escaper::UrlQuery:
      urlEscape(s, false, out);
      return;
    case Escaper::JsValue:
      return;  // works on the value, see writeEscaped
    case Escaper::JsString:
      replaceJs(s, kJsString, false, out);
      return;
    case Escaper::JsTemplateString:
      replaceJs(s, kJsString, true, out);
      return;
    case Escaper::JsRegexp:
      // An empty value between two slashes would turn them into a line comment, so an empty group
      // is written.
      if (s.empty())
        out += "(?:)";
      else
        replaceJs(s, kJsRegexp, false, out);
      return;
    case Escaper::CssValue:
      cssValueFilter(s, out);
      return;
    case Escaper::CssString:
      cssEscape(s, out);
      return;
    case Escaper::Comment:
      return;
  }
}

}  // namespace

void writeEscaped(const Value& v, const EscapeChain& chain, std::string& out) {
  std::string first;
  std::string_view text;
  Content kind = Content::Plain;
  size_t i = 0;
  // This step needs the value itself, as numbers, strings and lists differ in JSON, so it is only
  // recognised at the front of the chain, where `escapersFor` puts it.
  if (chain.size > 0 && chain.steps[0] == Escaper::JsValue) {
    jsValue(v, first);
    text = first;
    i = 1;
  } else {
    switch (v.kind()) {
      case Value::Kind::Null:
        break;
      case Value::Kind::String:
        text = v.asString();
        break;
      case Value::Kind::Html:
        text = v.asHtml()->html, kind = Content::Html;
        break;
      case Value::Kind::Script:
        text = v.asScript()->js, kind = Content::Script;
        break;
      default:
        // `first` owns the printed text; `text` is just a view and needs it alive until the last
        // step.
        first = v.print(), text = first;
    }
  }
  // Reached with an empty chain, or when `JsValue` was the only step.
  if (i == chain.size) {
    out.append(text);
    return;
  }
  // `text` points into the buffer filled by the previous step, so each step has to write to the
  // other one. The last step appends directly to `out`.
  std::string buffers[2];
  for (; i + 1 < chain.size; ++i) {
    std::string& next = buffers[i % 2];
    next.clear();
    applyStep(chain.steps[i], text, kind, next);
    text = next;
    kind = Content::Plain;
  }
  applyStep(chain.steps[i], text, kind, out);
}

void appendHtmlEscaped(std::string_view s, std::string& out) {
  // Differs from `kHtml` in leaving '+' alone.
  static constexpr Table kBuiltin = [] {
    Table t{};
    t[0] = "\xEF\xBF\xBD";
    t['"'] = "&#34;";
    t['&'] = "&amp;";
    t['\''] = "&#39;";
    t['<'] = "&lt;";
    t['>'] = "&gt;";
    return t;
  }();
  replace<kBuiltin>(s, out);
}

void appendJsEscaped(std::string_view s, std::string& out) {
  for (unsigned char c : s) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\'':
        out += "\\'";
        break;
      case '"':
        out += "\\\"";
        break;
      case '<':
        out += "\\u003C";
        break;
      case '>':
        out += "\\u003E";
        break;
      case '&':
        out += "\\u0026";
        break;
      case '=':
        out += "\\u003D";
        break;
      default:
        if (c < 0x20) {
          static constexpr char kUpperHex[] = "0123456789ABCDEF";
          out += "\\u00";
          out += kUpperHex[c >> 4];
          out += kUpperHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
}

void appendQueryEscaped(std::string_view s, std::string& out) {
  appendPercentEncoded(out, s, isUnreservedUrlByte, Space::AsPlus);
}

}  // namespace vt::tmpl

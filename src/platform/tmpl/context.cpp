/*
 * Follows template text through HTML, script, CSS and URL syntax, so that the escaping of each
 * value can be chosen by where the value lands. `escapeText` loops over `afterText`, which deals
 * with the ends of raw-text elements and attribute values and hands the rest to `transition`,
 * where one function per kind of state returns a new context and the bytes it used. The `Context`,
 * passed by value, is all that is carried from one step to the next. At an action `escapersFor`
 * reads that context and moves it past the output, and `join` merges the contexts that two
 * branches end in.
 */
#include "platform/tmpl/context.h"

#include <algorithm>
#include <array>

#include "platform/base/ascii.h"
#include "platform/base/format.h"

namespace vt::tmpl {

namespace {

using Step = vt::Result<std::pair<Context, size_t>>;

constexpr std::string_view kSpace = " \t\n\f\r";

bool isHtmlSpace(char c) { return kSpace.find(c) != std::string_view::npos; }
bool isJsIdentPart(char c) { return isAsciiAlnum(c) || c == '_' || c == '$'; }

// Returns `s.size()` when only spaces are left; several callers take that as "not decided yet" and
// keep their state for the text that follows an action.
size_t eatSpace(std::string_view s, size_t i) {
  while (i < s.size() && isHtmlSpace(s[i])) ++i;
  return i;
}

// In these states `escapeText` drops template text and `escapersFor` makes an action write
// nothing, so both must agree on this list.
bool isComment(State s) {
  return s == State::HtmlComment || s == State::JsBlockComment || s == State::JsLineComment ||
         s == State::CssBlockComment || s == State::CssLineComment;
}

// Matches the whole name without regard to case: "SCRIPT" gives `Script`, "scripts" gives `None`.
// Only elements whose content is not parsed as ordinary markup have a value of their own.
Element elementNamed(std::string_view name) {
  std::string n = lowerAscii(name);
  if (n == "script") return Element::Script;
  if (n == "style") return Element::Style;
  if (n == "textarea") return Element::Textarea;
  if (n == "title") return Element::Title;
  return Element::None;
}

std::string_view elementName(Element e) {
  switch (e) {
    case Element::Script:
      return "script";
    case Element::Style:
      return "style";
    case Element::Textarea:
      return "textarea";
    case Element::Title:
      return "title";
    case Element::None:
      break;
  }
  return "";
}

// The state that follows the '>' of a start tag. Textarea and title share `Rcdata`, where tags are
// plain text but character references still count.
State contentState(Element e) {
  switch (e) {
    case Element::Script:
      return State::Js;
    case Element::Style:
      return State::Css;
    case Element::Textarea:
    case Element::Title:
      return State::Rcdata;
    case Element::None:
      break;
  }
  return State::Text;
}

}  // namespace

// Prefixes go first, so that the rest of the name decides: "data-href" is judged as "href" and
// "svg:onload" as "onload". An "xmlns:" name is a URL whatever follows the colon. The name must
// already be lower case, since the comparisons are exact.
AttrKind attrKind(std::string name) {
  if (name.starts_with("data-"))
    name.erase(0, 5);
  else if (auto colon = name.find(':'); colon != std::string::npos) {
    if (name.substr(0, colon) == "xmlns") return AttrKind::Url;
    name.erase(0, colon + 1);
  }
  static constexpr std::array<std::string_view, 17> kUrlAttrs = {
      "action", "archive",  "background", "cite",   "classid", "codebase", "data",   "formaction", "href",
      "icon",   "longdesc", "manifest",   "poster", "profile", "src",      "srcset", "usemap"};
  if (std::find(kUrlAttrs.begin(), kUrlAttrs.end(), name) != kUrlAttrs.end()) return AttrKind::Url;
  if (name == "style") return AttrKind::Style;
  if (name.starts_with("on")) return AttrKind::Script;
  // A guess for names that are not listed: "avatarurl" contains "url", so its value gets URL
  // escaping instead of plain attribute escaping.
  if (name.find("src") != std::string::npos || name.find("uri") != std::string::npos ||
      name.find("url") != std::string::npos)
    return AttrKind::Url;
  return AttrKind::None;
}

namespace {

// Returns `std::unexpected`, which converts to whichever `Result` the caller returns, so steps and
// public functions can share it.
std::unexpected<Error> bad(std::string message) { return vt::fail(std::move(message)); }

// Reads an attribute name starting at i; returns its end.
vt::Result<size_t> eatAttrName(std::string_view s, size_t i) {
  // A result equal to the start means there was no name. A '/' counts as part of a name: in
  // "<br/>" it is read as an attribute "/" without a value, after which the '>' closes the tag as
  // usual.
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (isHtmlSpace(c) || c == '=' || c == '>') return i;
    if (c == '\'' || c == '"' || c == '<')
      return bad(vt::strf("\"%c\" in attribute name: %.32s", c, std::string(s.substr(0, i + 1)).c_str()));
  }
  return s.size();
}

// Looks for the next '<' that opens a tag or comment, passing over others. In "a < b<p" the first
// '<' is followed by a space, so the search goes on; the second is followed by a letter, and the
// step ends after "p" in state `Tag`.
Step tText(Context c, std::string_view s) {
  size_t k = 0;
  while (true) {
    size_t i = s.find('<', k);
    // A '<' as the last byte, or "</" just below, cannot be judged without what follows, so it
    // stays text and `escapeText` writes it as "&lt;".
    if (i == std::string_view::npos || i + 1 == s.size()) return std::pair{c, s.size()};
    if (s.substr(i, 4) == "<!--") return std::pair{Context{State::HtmlComment}, i + 4};
    ++i;
    bool end = false;
    if (s[i] == '/') {
      if (i + 1 == s.size()) return std::pair{c, s.size()};
      end = true;
      ++i;
    }
    size_t j = i;
    if (isAsciiAlpha(s[j])) {
      while (j < s.size() && (isAsciiAlnum(s[j]) || s[j] == ':' || s[j] == '-')) ++j;
      Context tag{State::Tag};
      // Only a start tag remembers its element. With "</script>" the element stays `None`, so its
      // '>' leads back to `Text` and not into script.
      if (!end) tag.element = elementNamed(s.substr(i, j - i));
      return std::pair{tag, j};
    }
    k = j;
  }
}

Step tTag(Context c, std::string_view s) {
  size_t i = eatSpace(s, 0);
  if (i == s.size()) return std::pair{c, s.size()};
  if (s[i] == '>') {
    // The element goes along into the content, because `afterText` needs it to look for the
    // matching end tag. The rest of the context starts afresh.
    Context content{contentState(c.element)};
    content.element = c.element;
    return std::pair{content, i + 1};
  }
  auto j = eatAttrName(s, i);
  if (!j) return std::unexpected(j.error());
  // Spaces and '>' were handled above, so an empty name here means a stray '=', as in "<a =x>".
  if (*j == i)
    return bad(vt::strf("expected space, attr name, or end of tag, but got %.32s", std::string(s.substr(i)).c_str()));
  std::string name = lowerAscii(s.substr(i, *j - i));
  // A name that reaches the end of the text may be continued by an action, so it stays open as
  // `AttrName`. If a byte after it was seen, the name is complete.
  Context next{*j == s.size() ? State::AttrName : State::AfterName};
  next.element = c.element;
  next.attr = c.element == Element::Script && name == "type" ? AttrKind::ScriptType : attrKind(name);
  return std::pair{next, *j};
}

// Goes on with a name that was open at the end of earlier text or was written by an action. If the
// text starts with '=', '>' or a space, no bytes are used and only the state changes, which
// `escapeText` accepts as progress.
Step tAttrName(Context c, std::string_view s) {
  auto i = eatAttrName(s, 0);
  if (!i) return std::unexpected(i.error());
  if (*i != s.size()) c.state = State::AfterName;
  return std::pair{c, *i};
}

Step tAfterName(Context c, std::string_view s) {
  size_t i = eatSpace(s, 0);
  if (i == s.size()) return std::pair{c, s.size()};
  if (s[i] != '=') {
    // The byte that was found is left for `tTag`: in "<input checked>" this step stops before '>',
    // and the next one closes the tag.
    c.state = State::Tag;  // an attribute without a value
    return std::pair{c, i};
  }
  c.state = State::BeforeValue;
  return std::pair{c, i + 1};
}

// Used both when text opens a value and when an action does (see `nudge`), so the two ways in lead
// to the same state.
State attrStartState(AttrKind a) {
  switch (a) {
    case AttrKind::Script:
      return State::Js;
    case AttrKind::Style:
      return State::Css;
    case AttrKind::Url:
      return State::Url;
    case AttrKind::None:
    case AttrKind::ScriptType:
      break;
  }
  return State::Attr;
}

// If the text ends right after the '=', the state is kept and an action there becomes an unquoted
// value. An opening quote is consumed; without one, the first byte of the value is left for the
// value's own state.
Step tBeforeValue(Context c, std::string_view s) {
  size_t i = eatSpace(s, 0);
  if (i == s.size()) return std::pair{c, s.size()};
  c.delim = Delim::SpaceOrTagEnd;
  if (s[i] == '"')
    c.delim = Delim::DoubleQuote, ++i;
  else if (s[i] == '\'')
    c.delim = Delim::SingleQuote, ++i;
  c.state = attrStartState(c.attr);
  return std::pair{c, i};
}

// Such a comment is only entered from `Text`, so a default context is the right one to go back to.
Step tHtmlComment(Context c, std::string_view s) {
  size_t i = s.find("-->");
  if (i == std::string_view::npos) return std::pair{c, s.size()};
  return std::pair{Context{}, i + 3};
}

// Nothing inside RCDATA or a plain attribute value changes the state. `afterText` has already cut
// the text at the end tag or taken care of the closing delimiter.
Step tAll(Context c, std::string_view s) { return std::pair{c, s.size()}; }

// Moves the URL part forward only: "/a" gives `PreQuery`, "/a?b=" gives `QueryOrFrag`. Leading
// spaces alone leave `None`, since a value after them can still supply the scheme and has to be
// filtered.
Context urlAfter(Context c, std::string_view s) {
  if (s.find_first_of("#?") != std::string_view::npos)
    c.urlPart = UrlPart::QueryOrFrag;
  else if (eatSpace(s, 0) != s.size() && c.urlPart == UrlPart::None)
    c.urlPart = UrlPart::PreQuery;
  return c;
}

Step tUrl(Context c, std::string_view s) { return std::pair{urlAfter(c, s), s.size()}; }

// Judges a following '/' by the last token of `s`: after "x = " it opens a regular expression,
// after "x" it divides. If `s` holds only spaces, the earlier verdict stands.
JsCtx nextJsCtx(std::string_view s, JsCtx preceding) {
  while (!s.empty() && isHtmlSpace(s.back())) s.remove_suffix(1);
  if (s.empty()) return preceding;
  char c = s.back();
  size_t n = s.size();
  switch (c) {
    case '+':
    case '-': {
      size_t start = n - 1;
      while (start > 0 && s[start - 1] == c) --start;
      // "x++ /" divides, "x + /re/" does not.
      return (n - start) % 2 == 1 ? JsCtx::Regexp : JsCtx::DivOp;
    }
    case '.':
      // After a digit the dot ends a number, so "1. / 2" divides.
      return n != 1 && s[n - 2] >= '0' && s[n - 2] <= '9' ? JsCtx::DivOp : JsCtx::Regexp;
    case ',':
    case '<':
    case '>':
    case '=':
    case '*':
    case '%':
    case '&':
    case '|':
    case '^':
    case '?':
    case '!':
    case '~':
    case '(':
    case '[':
    case ':':
    case ';':
    case '{':
    case '}':
      return JsCtx::Regexp;
    default:
      break;
  }
  // Takes the last word to tell keywords from operands: after "return" an expression starts, after
  // "total" a '/' divides. A ')' or ']' gives no word at all and so counts as the end of an
  // operand.
  size_t j = n;
  while (j > 0 && isJsIdentPart(s[j - 1])) --j;
  static constexpr std::array<std::string_view, 13> kRegexpPreceders = {
      "break", "case",       "continue", "delete", "do",  "else",  "finally",
      "in",    "instanceof", "return",   "throw",  "try", "typeof"};
  std::string_view word = s.substr(j);
  if (word == "void" || std::find(kRegexpPreceders.begin(), kRegexpPreceders.end(), word) != kRegexpPreceders.end())
    return JsCtx::Regexp;
  return JsCtx::DivOp;
}

// Jumps to the first quote, backtick or slash, and lets the code before it decide `jsCtx`. The
// loop in `escapeText` calls again for what comes after.
Step tJs(Context c, std::string_view s) {
  size_t i = s.find_first_of("\"'`/");
  if (i == std::string_view::npos) {
    c.jsCtx = nextJsCtx(s, c.jsCtx);
    return std::pair{c, s.size()};
  }
  c.jsCtx = nextJsCtx(s.substr(0, i), c.jsCtx);
  switch (s[i]) {
    case '"':
      c.state = State::JsDqStr, c.jsCtx = JsCtx::Regexp;
      break;
    case '\'':
      c.state = State::JsSqStr, c.jsCtx = JsCtx::Regexp;
      break;
    case '`':
      c.state = State::JsBqStr, c.jsCtx = JsCtx::Regexp;
      break;
    default:
      if (i + 1 < s.size() && s[i + 1] == '/')
        c.state = State::JsLineComment, ++i;
      else if (i + 1 < s.size() && s[i + 1] == '*')
        c.state = State::JsBlockComment, ++i;
      else if (c.jsCtx == JsCtx::Regexp)
        c.state = State::JsRegexp;
      else if (c.jsCtx == JsCtx::DivOp)
        c.jsCtx = JsCtx::Regexp;
      else
        return bad(vt::strf("'/' could start a division or regexp: %.32s", std::string(s.substr(i)).c_str()));
  }
  return std::pair{c, i + 1};
}

Step tJsDelimited(Context c, std::string_view s) {
  // Each set holds the backslash and the closing delimiter; a regular expression adds the
  // brackets, because a '/' inside them does not end it. In "[/]/" only the second slash closes.
  std::string_view specials = c.state == State::JsSqStr    ? "\\'"
                              : c.state == State::JsBqStr  ? "\\`"
                              : c.state == State::JsRegexp ? "\\/[]"
                                                           : "\\\"";
  bool inCharset = false;
  for (size_t k = 0;;) {
    size_t i = s.find_first_of(specials, k);
    if (i == std::string_view::npos) break;
    switch (s[i]) {
      case '\\':
        // An escape cannot be completed by the output of an action, so a backslash at the very end
        // of the text is refused.
        if (++i == s.size()) return bad("unfinished escape sequence in JS string");
        break;
      case '[':
        inCharset = true;
        break;
      case ']':
        inCharset = false;
        break;
      default:
        if (!inCharset) {
          c.state = State::Js;
          // A finished string or regular expression is an operand, so a '/' after it divides.
          c.jsCtx = JsCtx::DivOp;
          return std::pair{c, i + 1};
        }
    }
    k = i + 1;
  }
  // `inCharset` exists only during this call and is not part of the context. Text that breaks off
  // inside brackets could not be resumed correctly, so it is an error.
  if (inCharset) return bad("unfinished JS regexp charset");
  return std::pair{c, s.size()};
}

// Only the state changes on the way out. `jsCtx` still tells what stood before the comment.
Step tBlockComment(Context c, std::string_view s) {
  size_t i = s.find("*/");
  if (i == std::string_view::npos) return std::pair{c, s.size()};
  c.state = c.state == State::JsBlockComment ? State::Js : State::Css;
  return std::pair{c, i + 2};
}

// A form feed ends a line in CSS but not in script, hence the two sets.
Step tLineComment(Context c, std::string_view s) {
  // The line end is no part of the comment, so it is kept.
  size_t i = s.find_first_of(c.state == State::JsLineComment ? "\n\r" : "\n\f\r");
  if (i == std::string_view::npos) return std::pair{c, s.size()};
  c.state = c.state == State::JsLineComment ? State::Js : State::Css;
  return std::pair{c, i};
}

// Skips ahead to whatever opens a string, comment or `url(`. Other parentheses and single slashes
// are passed over by moving `k` behind them.
Step tCss(Context c, std::string_view s) {
  for (size_t k = 0;;) {
    size_t i = s.find_first_of("(\"'/", k);
    if (i == std::string_view::npos) return std::pair{c, s.size()};
    switch (s[i]) {
      case '(': {
        std::string_view before = s.substr(0, i);
        while (!before.empty() && isHtmlSpace(before.back())) before.remove_suffix(1);
        // The byte before "url" must not belong to a name, so "myurl(" is an ordinary function.
        // Letter case and spaces before the parenthesis do not matter.
        bool isUrl = before.size() >= 3 && lowerAscii(before.substr(before.size() - 3)) == "url" &&
                     (before.size() == 3 || !isJsIdentPart(before[before.size() - 4]));
        if (isUrl) {
          // The quote, if there is one, is consumed here and chooses the state, which in turn
          // tells `tCssDelimited` what ends the URL.
          size_t j = eatSpace(s, i + 1);
          if (j < s.size() && s[j] == '"')
            c.state = State::CssDqUrl, ++j;
          else if (j < s.size() && s[j] == '\'')
            c.state = State::CssSqUrl, ++j;
          else
            c.state = State::CssUrl;
          return std::pair{c, j};
        }
        break;
      }
      case '/':
        if (i + 1 < s.size() && s[i + 1] == '/') return c.state = State::CssLineComment, std::pair{c, i + 2};
        if (i + 1 < s.size() && s[i + 1] == '*') return c.state = State::CssBlockComment, std::pair{c, i + 2};
        break;
      case '"':
        c.state = State::CssDqStr;
        return std::pair{c, i + 1};
      case '\'':
        c.state = State::CssSqStr;
        return std::pair{c, i + 1};
    }
    k = i + 1;
  }
}

// Strings keep track of `urlPart` just as URLs do, since a CSS string may hold one, as in `@import
// "/a?b="`. An escaped byte never ends the literal: in `a\"b"` the first quote is skipped with its
// backslash and the second one closes.
Step tCssDelimited(Context c, std::string_view s) {
  std::string_view ends = (c.state == State::CssDqStr || c.state == State::CssDqUrl)   ? "\\\""
                          : (c.state == State::CssSqStr || c.state == State::CssSqUrl) ? "\\'"
                                                                                       : "\\\t\n\f\r )";
  for (size_t k = 0;;) {
    size_t i = s.find_first_of(ends, k);
    if (i == std::string_view::npos) return std::pair{urlAfter(c, s.substr(k)), s.size()};
    if (s[i] == '\\') {
      if (++i == s.size()) return bad("unfinished escape sequence in CSS string");
    } else {
      c.state = State::Css;
      // Without this reset the next URL in the same style sheet would start in the middle of a
      // query.
      c.urlPart = UrlPart::None;
      return std::pair{c, i + 1};
    }
    c = urlAfter(c, s.substr(k, i + 1 - k));
    k = i + 1;
  }
}

// Expects text that `afterText` has cut or decoded. The number returned may be 0, but then the
// context must have changed, or `escapeText` reports an error.
Step transition(Context c, std::string_view s) {
  switch (c.state) {
    case State::Text:
      return tText(c, s);
    case State::Tag:
      return tTag(c, s);
    case State::AttrName:
      return tAttrName(c, s);
    case State::AfterName:
      return tAfterName(c, s);
    case State::BeforeValue:
      return tBeforeValue(c, s);
    case State::HtmlComment:
      return tHtmlComment(c, s);
    case State::Rcdata:
    case State::Attr:
      return tAll(c, s);
    case State::Url:
      return tUrl(c, s);
    case State::Js:
      return tJs(c, s);
    case State::JsDqStr:
    case State::JsSqStr:
    case State::JsBqStr:
    case State::JsRegexp:
      return tJsDelimited(c, s);
    case State::JsBlockComment:
    case State::CssBlockComment:
      return tBlockComment(c, s);
    case State::JsLineComment:
    case State::CssLineComment:
      return tLineComment(c, s);
    case State::Css:
      return tCss(c, s);
    case State::CssDqStr:
    case State::CssSqStr:
    case State::CssDqUrl:
    case State::CssSqUrl:
    case State::CssUrl:
      return tCssDelimited(c, s);
  }
  return std::pair{c, s.size()};
}

// Index of the end tag "</name" (followed by a separator) closing a raw-text element, if any.
size_t indexEndTag(std::string_view s, std::string_view name) {
  for (size_t from = 0;;) {
    size_t i = s.find("</", from);
    if (i == std::string_view::npos) return i;
    std::string_view rest = s.substr(i + 2);
    // The byte after the name has to be there and be a separator: "</scripts>" does not close a
    // script, and neither does "</script" at the end of the text.
    if (startsWithFoldAscii(rest, name) && rest.size() > name.size() &&
        std::string_view("> \t\n\f/").find(rest[name.size()]) != std::string_view::npos)
      return i;
    from = i + 2;
  }
}

// Decodes the character references that matter for finding token boundaries in attribute values.
std::string unescapeEntities(std::string_view s) {
  static constexpr std::pair<std::string_view, char> kNamed[] = {
      {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}};
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '&') {
      bool matched = false;
      for (auto [name, c] : kNamed)
        if (s.substr(i, name.size()) == name) {
          out += c, i += name.size(), matched = true;
          break;
        }
      if (!matched && s.substr(i, 2) == "&#") {
        size_t j = i + 2;
        bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
        if (hex) ++j;
        unsigned v = 0;
        size_t digits = j;
        // The bound on `v` stops the loop long before the unsigned value could overflow, however
        // many digits there are.
        while (j < s.size() && (hex ? isAsciiHexDigit(s[j]) : isAsciiDigit(s[j])) && v < 0x110000)
          v = v * (hex ? 16 : 10) + static_cast<unsigned>(isAsciiDigit(s[j]) ? s[j] - '0' : (s[j] | 0x20) - 'a' + 10),
          ++j;
        // Accepts "&#34;" and "&#x22;", with or without the semicolon. Larger numbers are copied
        // undecoded, as the bytes that the steps search for are all ASCII.
        if (j > digits && v > 0 && v < 0x80) {
          out += static_cast<char>(v);
          i = j + (j < s.size() && s[j] == ';');
          matched = true;
        }
      }
      if (matched) continue;
    }
    out += s[i++];
  }
  return out;
}

// One step of the machine: handles raw-text element ends and attribute value ends first.
Step afterText(Context c, std::string_view s) {
  if (c.delim == Delim::None) {
    // The end tag closes the element even inside a string or comment, as in `var s = "</script>`,
    // so the steps only see the text before it. Once it is at the front, a default context is
    // returned with no bytes used, and `tText` reads it as a tag.
    size_t end = c.element == Element::None ? std::string_view::npos : indexEndTag(s, elementName(c.element));
    if (end == 0) return std::pair{Context{}, size_t{0}};
    return transition(c, end == std::string_view::npos ? s : s.substr(0, end));
  }
  std::string_view ends = c.delim == Delim::DoubleQuote ? "\"" : c.delim == Delim::SingleQuote ? "'" : " \t\n\f\r>";
  size_t i = s.find_first_of(ends);
  if (i == std::string_view::npos) i = s.size();
  if (c.delim == Delim::SpaceOrTagEnd) {
    // Browsers disagree on where such a value ends.
    size_t j = s.substr(0, i).find_first_of("\"'<=`");
    if (j != std::string_view::npos)
      return bad(vt::strf("\"%c\" in unquoted attr: %.32s", s[j], std::string(s.substr(0, i)).c_str()));
  }
  if (i == s.size()) {
    // Still inside the value: step through its decoded form so "&quot;" counts as a quote.
    std::string u = unescapeEntities(s);
    for (std::string_view rest = u; !rest.empty();) {
      auto step = transition(c, rest);
      if (!step) return step;
      c = step->first;
      rest.remove_prefix(step->second);
    }
    // Offsets in the decoded copy do not match `s`, so all of `s` is reported as used.
    return std::pair{c, s.size()};
  }
  // Whatever state the value was in is dropped with it. The element must survive, or the '>' of
  // `<script src="a">` would lead to `Text`. After an unquoted value the space or '>' is left for
  // `tTag`.
  Context tag{State::Tag};
  tag.element = c.element;
  if (c.delim != Delim::SpaceOrTagEnd) ++i;  // the closing quote
  return std::pair{tag, i};
}

}  // namespace

vt::Result<Context> escapeText(Context c, std::string_view s, std::string& out) {
  // Everything in `s` before `written` has been copied or dropped; the pieces in between go out
  // when something has to be replaced, and the tail after the loop.
  size_t written = 0;
  for (size_t i = 0; i != s.size();) {
    auto step = afterText(c, s.substr(i));
    if (!step) return std::unexpected(step.error());
    Context c1 = step->first;
    size_t i1 = i + step->second;
    if (c.state == State::Text || c.state == State::Rcdata) {
      // A '<' that starts no tag is written as "&lt;".
      size_t end = i1;
      // If the state changed, the last '<' in this step opened the tag and must stay. In "a < b<p"
      // only the first one is escaped, giving "a &lt; b<p".
      if (c1.state != c.state) {
        size_t lt = s.substr(i, i1 - i).rfind('<');
        if (lt != std::string_view::npos) end = i + lt;
      }
      for (size_t j = i; j < end; ++j) {
        // The doctype is no tag to `tText`, so it has to be exempted here or it would be shown as
        // text.
        if (s[j] == '<' && !startsWithFoldAscii(s.substr(j), "<!doctype")) {
          out.append(s.substr(written, j - written));
          out += "&lt;";
          written = j + 1;
        }
      }
    } else if (isComment(c.state) && c.delim == Delim::None) {
      if (c.state == State::JsBlockComment)
        out += s.substr(written, i1 - written).find_first_of("\n\r") != std::string_view::npos ? '\n' : ' ';
      else if (c.state == State::CssBlockComment)
        out += ' ';
      written = i1;
    }
    if (c.state != c1.state && isComment(c1.state) && c1.delim == Delim::None) {
      size_t start = i1 - (c1.state == State::HtmlComment ? 4 : 2);
      if (start > written) out.append(s.substr(written, start - written));
      written = i1;
    }
    // Without this check a step that neither uses a byte nor changes the context would repeat
    // forever.
    if (i == i1 && c == c1) return bad("template text makes no progress");
    c = c1;
    i = i1;
  }
  out.append(s.substr(written));
  return c;
}

namespace {
// Puts the context where the first byte of an action's output will be: after "<a " inside a name,
// after "href=" inside an unquoted value. The states it leads to are ones it leaves alone, so a
// second call changes nothing.
Context nudge(Context c) {
  switch (c.state) {
    case State::Tag:
      c.state = State::AttrName;
      break;
    case State::BeforeValue:
      c.state = attrStartState(c.attr);
      c.delim = Delim::SpaceOrTagEnd;
      break;
    case State::AfterName:
      c.state = State::AttrName;
      break;
    default:
      break;
  }
  return c;
}
}  // namespace

// The order of the chain matters: the escaper for the inner language comes first, the one for the
// HTML attribute around it last. For `<a href="/p?q={{.}}">` the result is `UrlQuery`, then
// `Attr`.
vt::Result<EscapeChain> escapersFor(Context& c) {
  c = nudge(c);
  EscapeChain chain;
  if (isComment(c.state)) {
    chain.add(Escaper::Comment);
    return chain;
  }
  switch (c.state) {
    case State::Url:
    case State::CssDqStr:
    case State::CssSqStr:
    case State::CssDqUrl:
    case State::CssSqUrl:
    case State::CssUrl:
      // Only a value at the very start can bring its own scheme, so only there is the filter added
      // before normalising. After '?' or '#' the value is a piece of data, and reserved characters
      // are encoded as well.
      switch (c.urlPart) {
        case UrlPart::None:
          chain.add(Escaper::UrlFilter);
          [[fallthrough]];
        case UrlPart::PreQuery:
          // A CSS string need not be a URL, so before any query its text is kept by CSS escapes
          // and not percent-encoded.
          chain.add(c.state == State::CssDqStr || c.state == State::CssSqStr ? Escaper::CssString
                                                                             : Escaper::UrlNormalize);
          break;
        case UrlPart::QueryOrFrag:
          chain.add(Escaper::UrlQuery);
          break;
        case UrlPart::Unknown:
          return bad("action appears in an ambiguous context within a URL");
      }
      break;
    case State::Js:
      chain.add(Escaper::JsValue);
      c.jsCtx = JsCtx::DivOp;  // a '/' after a value divides
      break;
    case State::JsDqStr:
    case State::JsSqStr:
      chain.add(Escaper::JsString);
      break;
    case State::JsBqStr:
      chain.add(Escaper::JsTemplateString);
      break;
    case State::JsRegexp:
      chain.add(Escaper::JsRegexp);
      break;
    case State::Css:
      chain.add(Escaper::CssValue);
      break;
    case State::Text:
      chain.add(Escaper::Html);
      break;
    case State::Rcdata:
      chain.add(Escaper::Rcdata);
      break;
    case State::Attr:
      break;
    case State::AttrName:
      chain.add(Escaper::AttrName);
      break;
    default:
      return bad("unexpected context " + c.describe());
  }
  if (c.delim == Delim::SpaceOrTagEnd)
    chain.add(Escaper::AttrUnquoted);
  else if (c.delim != Delim::None)
    chain.add(Escaper::Attr);
  return chain;
}

// Copies one field from `b` into `a` to see whether it is the sole difference. If so, that field
// becomes `Unknown`, which is an error only if a later action or slash depends on it. Otherwise a
// context that `nudge` can move is tried again; as nudged contexts do not move further, the
// recursion ends.
std::optional<Context> join(Context a, Context b) {
  if (a == b) return a;
  Context c = a;
  c.urlPart = b.urlPart;
  if (c == b) {
    c.urlPart = UrlPart::Unknown;
    return c;
  }
  c = a;
  c.jsCtx = b.jsCtx;
  if (c == b) {
    c.jsCtx = JsCtx::Unknown;
    return c;
  }
  // <p title={{if .C}}{{.}}{{end}}: a branch that wrote a value has moved into the attribute.
  if (Context n = nudge(a); n != a) return join(n, b);
  if (Context n = nudge(b); n != b) return join(a, n);
  return std::nullopt;
}

// The tables are indexed by enum value, so they must be kept in the order of the enums in the
// header. Default values print nothing: a quoted link after "/a" reads "{stateURL delimDoubleQuote
// urlPartPreQuery attrURL}".
std::string Context::describe() const {
  static constexpr const char* kStates[] = {
      "Text", "Tag",      "AttrName", "AfterName", "BeforeValue", "HTMLCmt",  "RCDATA",      "Attr",
      "URL",  "JS",       "JSDqStr",  "JSSqStr",   "JSBqStr",     "JSRegexp", "JSBlockCmt",  "JSLineCmt",
      "CSS",  "CSSDqStr", "CSSSqStr", "CSSDqURL",  "CSSSqURL",    "CSSURL",   "CSSBlockCmt", "CSSLineCmt"};
  static constexpr const char* kDelims[] = {"", " delimDoubleQuote", " delimSingleQuote", " delimSpaceOrTagEnd"};
  static constexpr const char* kUrlParts[] = {"", " urlPartPreQuery", " urlPartQueryOrFrag", " urlPartUnknown"};
  static constexpr const char* kJs[] = {"", " jsCtxDivOp", " jsCtxUnknown"};
  static constexpr const char* kAttrs[] = {"", " attrScript", " attrScriptType", " attrStyle", " attrURL"};
  static constexpr const char* kElements[] = {"", " elementScript", " elementStyle", " elementTextarea",
                                              " elementTitle"};
  return std::string("{state") + kStates[static_cast<int>(state)] + kDelims[static_cast<int>(delim)] +
         kUrlParts[static_cast<int>(urlPart)] + kJs[static_cast<int>(jsCtx)] + kAttrs[static_cast<int>(attr)] +
         kElements[static_cast<int>(element)] + "}";
}

}  // namespace vt::tmpl

/*
 * Turns template source into a flat token list, with literal text as Text tokens and the contents
 * of each action bracketed by Open and Close. An outer loop alternates between finding the next
 * opening delimiter and lexing one action, and both halves advance the same cursor and line
 * counter. The action half reports whether its closing delimiter carried a trim marker, which the
 * loop then applies to the text that follows. The first error ends the run and no tokens are
 * returned. A successful list ends with an End token, which the parser relies on to stay in
 * bounds.
 */
#include "platform/tmpl/lexer.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include "platform/base/format.h"
#include "platform/base/utf8.h"

namespace vt::tmpl {

namespace {

constexpr std::string_view kOpen = "{{";
constexpr std::string_view kClose = "}}";

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// Bytes from 0x80 up count as name characters, so a multi-byte UTF-8 letter stays inside one name.
// The cast matters where char is signed, since such bytes would otherwise compare as negative.
bool isAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class Lexer {
 public:
  Lexer(std::string_view file, std::string_view in) : file_(file), in_(in) {}

  vt::Result<std::vector<Token>> run() {
    bool trimNext = false;
    while (pos_ < in_.size()) {
      size_t open = in_.find(kOpen, pos_);
      size_t textEnd = open == std::string_view::npos ? in_.size() : open;
      // A trim marker needs whitespace after the dash: {{- 3}} trims the text before it, while
      // {{-3}} is an action holding the number -3.
      bool trimLeft =
          open != std::string_view::npos && open + 3 < in_.size() && in_[open + 2] == '-' && isSpace(in_[open + 3]);
      std::string_view text = in_.substr(pos_, textEnd - pos_);
      // Lines are counted over the untrimmed text, so line_ moves on even when newlines are
      // trimmed away. textLine remembers where the text itself starts.
      int textLine = line_;
      countLines(text);
      if (trimNext) {
        size_t skipped = 0;
        while (skipped < text.size() && isSpace(text[skipped])) ++skipped;
        textLine += static_cast<int>(std::count(text.begin(), text.begin() + skipped, '\n'));
        text.remove_prefix(skipped);
      }
      if (trimLeft) {
        while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
      }
      if (!text.empty()) push(Token::Type::Text, std::string(text), textLine);
      if (open == std::string_view::npos) break;
      pos_ = open + 2 + (trimLeft ? 2 : 0);
      auto closed = action();
      if (!closed) return std::unexpected(closed.error());
      trimNext = *closed;
    }
    push(Token::Type::End, {}, line_);
    return std::move(tokens_);
  }

 private:
  std::string_view file_;
  std::string_view in_;
  size_t pos_ = 0;
  int line_ = 1;
  std::vector<Token> tokens_;

  void countLines(std::string_view s) { line_ += static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

  std::unexpected<Error> error(std::string_view message) const {
    return vt::fail(vt::strf("template: %.*s:%d: %.*s", static_cast<int>(file_.size()), file_.data(), line_,
                             static_cast<int>(message.size()), message.data()));
  }

  // The returned reference points into tokens_ and is valid until the next push, so number() and
  // character() set the value before anything else is lexed.
  Token& push(Token::Type type, std::string text, int line) {
    tokens_.push_back(Token{type, std::move(text), {}, line, false});
    return tokens_.back();
  }

  // Matches a closing delimiter at pos_, with or without its trim marker; returns the marker.
  std::optional<bool> closeAt(size_t p) const {
    if (in_.substr(p, 2) == kClose) return false;
    // The whitespace belongs to the four-character match. In "x -}}" the marker is recognised,
    // while in "x-}}" the dash is lexed as the start of a number and fails.
    if (p + 3 < in_.size() && isSpace(in_[p]) && in_.substr(p + 1, 3) == "-}}") return true;
    return std::nullopt;
  }

  // Lexes one action after its opening delimiter; returns whether it ends with a trim marker.
  vt::Result<bool> action() {
    if (in_.substr(pos_, 2) == "/*") return comment();
    push(Token::Type::Open, {}, line_);
    bool space = false;
    while (true) {
      if (pos_ >= in_.size()) return error("unclosed action");
      // Checked before whitespace is skipped, because a trimming close begins with whitespace;
      // skipping that first would leave the dash to be read as a number. The condition tests for a
      // match, and *trim then tells which kind it was.
      if (auto trim = closeAt(pos_)) {
        pos_ += *trim ? 4 : 2;
        push(Token::Type::Close, {}, line_);
        return *trim;
      }
      char c = in_[pos_];
      if (isSpace(c)) {
        if (c == '\n') ++line_;
        ++pos_;
        space = true;
        continue;
      }
      size_t before = tokens_.size();
      if (auto ok = token(c); !ok) return std::unexpected(ok.error());
      // The parser uses this flag to tell $x.Name, which is one operand, from $x .Name, which is
      // two.
      if (tokens_.size() > before) tokens_.back().spaceBefore = space;
      space = false;
    }
  }

  vt::Result<bool> comment() {
    size_t end = in_.find("*/", pos_ + 2);
    if (end == std::string_view::npos) return error("unclosed comment");
    countLines(in_.substr(pos_, end - pos_));
    pos_ = end + 2;
    // The close must follow the comment's end directly, or after the one whitespace character of a
    // trim marker. A plain space before }} is an error.
    if (auto trim = closeAt(pos_)) {
      pos_ += *trim ? 4 : 2;
      return *trim;
    }
    return error("comment ends before closing delimiter");
  }

  // Lexes the token whose first character is c, the character at pos_. Each successful path pushes
  // exactly one token, so action() can set spaceBefore on the last element afterwards.
  vt::Status token(char c) {
    size_t start = pos_;
    switch (c) {
      case '(':
        ++pos_;
        push(Token::Type::LParen, "(", line_);
        return {};
      case ')':
        ++pos_;
        push(Token::Type::RParen, ")", line_);
        return {};
      case '|':
        ++pos_;
        push(Token::Type::Pipe, "|", line_);
        return {};
      case ',':
        ++pos_;
        push(Token::Type::Comma, ",", line_);
        return {};
      case '=':
        ++pos_;
        push(Token::Type::Assign, "=", line_);
        return {};
      case ':':
        if (in_.substr(pos_, 2) != ":=") return error("expected :=");
        pos_ += 2;
        push(Token::Type::Declare, ":=", line_);
        return {};
      case '"':
        return quoted();
      case '`':
        return raw();
      case '\'':
        return character();
      case '$':
        ++pos_;
        while (pos_ < in_.size() && isAlnum(in_[pos_])) ++pos_;
        push(Token::Type::Variable, std::string(in_.substr(start, pos_ - start)), line_);
        return {};
      case '.':
        // A dot before a digit starts a number, so .5 is 0.5. Otherwise a dot and a name give a
        // Field, so .A.B becomes the two fields A and B, which the parser joins into one chain.
        if (pos_ + 1 < in_.size() && isDigit(in_[pos_ + 1])) return number();
        ++pos_;
        if (pos_ < in_.size() && isAlnum(in_[pos_])) {
          while (pos_ < in_.size() && isAlnum(in_[pos_])) ++pos_;
          push(Token::Type::Field, std::string(in_.substr(start + 1, pos_ - start - 1)), line_);
        } else {
          push(Token::Type::Dot, ".", line_);
        }
        return {};
      default:
        break;
    }
    if (isDigit(c) || c == '+' || c == '-') return number();
    if (isAlnum(c)) {
      while (pos_ < in_.size() && isAlnum(in_[pos_])) ++pos_;
      push(Token::Type::Identifier, std::string(in_.substr(start, pos_ - start)), line_);
      return {};
    }
    return error(vt::strf("unexpected character %s in command",
                          c >= 0x20 && c < 0x7f ? std::string{'"', c, '"'}.c_str() : "(control)"));
  }

  // Takes the longest run that could belong to a number and validates it as a whole, so 3px is one
  // bad number rather than 3 followed by a name. The value is an int64_t when the integer path
  // accepts the text and a double when strtod does.
  vt::Status number() {
    size_t start = pos_;
    if (in_[pos_] == '+' || in_[pos_] == '-') ++pos_;
    while (pos_ < in_.size()) {
      char c = in_[pos_];
      // A sign inside the run counts when it follows an exponent letter, so 1e-5 is one number. In
      // 0x1e+5 the e is a hex digit, and the number ends at 0x1e.
      bool exponentSign = (c == '+' || c == '-') && pos_ > start && (in_[pos_ - 1] == 'e' || in_[pos_ - 1] == 'E') &&
                          !(in_.substr(start).starts_with("0x") || in_.substr(start).starts_with("0X"));
      if (isAlnum(c) || c == '.' || exponentSign) {
        ++pos_;
      } else {
        break;
      }
    }
    std::string text(in_.substr(start, pos_ - start));
    std::string digits;
    for (char c : text)
      if (c != '_') digits += c;
    Token& t = push(Token::Type::Number, text, line_);
    if (digits.empty() || digits == "+" || digits == "-") return error(vt::strf("bad number syntax: %s", text.c_str()));
    const char* begin = digits.c_str();
    char* end = nullptr;
    bool looksFloat = digits.find_first_of(".eEpP") != std::string::npos &&
                      !(digits.find("0x") != std::string::npos || digits.find("0X") != std::string::npos);
    if (!looksFloat) {
      bool negative = digits[0] == '-';
      const char* p = begin + (digits[0] == '-' || digits[0] == '+');
      // The prefix picks the base, and a bare leading zero means octal: 0x1F is 31, 0b101 is 5,
      // and both 0o17 and 017 are 15.
      int base = 10;
      if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        base = 16, p += 2;
      else if (p[0] == '0' && (p[1] == 'o' || p[1] == 'O'))
        base = 8, p += 2;
      else if (p[0] == '0' && (p[1] == 'b' || p[1] == 'B'))
        base = 2, p += 2;
      else if (p[0] == '0' && p[1] != '\0')
        base = 8, p += 1;
      errno = 0;
      unsigned long long magnitude = std::strtoull(p, &end, base);
      // Testing *p rejects a prefix without digits, such as 0x, for which strtoull would return 0
      // with end at the terminator. The limit is one larger for negatives, so -9223372036854775808
      // fits, while 9223372036854775808 falls through and becomes a double.
      if (*p != '\0' && *end == '\0' && errno == 0 &&
          magnitude <= (negative ? 0x8000000000000000ull : 0x7FFFFFFFFFFFFFFFull)) {
        t.value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
        return {};
      }
    }
    errno = 0;
    double d = std::strtod(begin, &end);
    if (*end != '\0' || errno == ERANGE) return error(vt::strf("bad number syntax: %s", text.c_str()));
    t.value = d;
    return {};
  }

  // Decodes one backslash escape at pos_ (just after the backslash) into out.
  vt::Status escape(char quote, std::string& out) {
    if (pos_ >= in_.size()) return error("unterminated quoted string");
    char c = in_[pos_++];
    switch (c) {
      case 'a':
        out += '\a';
        return {};
      case 'b':
        out += '\b';
        return {};
      case 'f':
        out += '\f';
        return {};
      case 'n':
        out += '\n';
        return {};
      case 'r':
        out += '\r';
        return {};
      case 't':
        out += '\t';
        return {};
      case 'v':
        out += '\v';
        return {};
      case '\\':
        out += '\\';
        return {};
      default:
        break;
    }
    // Only the enclosing quote can be escaped: an escaped single quote is valid in a character
    // constant and an error in a double-quoted string.
    if (c == quote) {
      out += c;
      return {};
    }
    int digits = c == 'x' ? 2 : c == 'u' ? 4 : c == 'U' ? 8 : 0;
    if (digits > 0) {
      uint32_t v = 0;
      for (int i = 0; i < digits; ++i) {
        if (pos_ >= in_.size() || hexValue(in_[pos_]) < 0) return error("invalid escape in quoted string");
        v = v * 16 + static_cast<uint32_t>(hexValue(in_[pos_++]));
      }
      if (c == 'x')
        out += static_cast<char>(v);
      else
        utf8::append(out, v);
      return {};
    }
    if (c >= '0' && c <= '7') {
      uint32_t v = static_cast<uint32_t>(c - '0');
      // Octal escapes need exactly three digits: \101 is 65, the letter A, while \400 is 256 and
      // does not fit in a byte.
      for (int i = 0; i < 2; ++i) {
        if (pos_ >= in_.size() || in_[pos_] < '0' || in_[pos_] > '7') return error("invalid escape in quoted string");
        v = v * 8 + static_cast<uint32_t>(in_[pos_++] - '0');
      }
      if (v > 255) return error("invalid escape in quoted string");
      out += static_cast<char>(v);
      return {};
    }
    return error("invalid escape in quoted string");
  }

  vt::Status quoted() {
    ++pos_;
    std::string out;
    while (true) {
      if (pos_ >= in_.size() || in_[pos_] == '\n') return error("unterminated quoted string");
      char c = in_[pos_++];
      if (c == '"') break;
      if (c == '\\') {
        if (auto ok = escape('"', out); !ok) return ok;
      } else {
        out += c;
      }
    }
    push(Token::Type::String, std::move(out), line_);
    return {};
  }

  vt::Status raw() {
    // The token gets the line where the string opens, because countLines moves line_ past the
    // newlines in the body. Backslashes in the body are kept undecoded.
    int startLine = line_;
    size_t end = in_.find('`', pos_ + 1);
    if (end == std::string_view::npos) return error("unterminated raw quoted string");
    std::string_view body = in_.substr(pos_ + 1, end - pos_ - 1);
    countLines(body);
    pos_ = end + 1;
    push(Token::Type::String, std::string(body), startLine);
    return {};
  }

  vt::Status character() {
    ++pos_;
    std::string out;
    if (pos_ < in_.size() && in_[pos_] == '\\') {
      ++pos_;
      if (auto ok = escape('\'', out); !ok) return ok;
    } else {
      // One UTF-8 encoded character.
      size_t len = 1;
      if (pos_ < in_.size()) {
        unsigned char b = static_cast<unsigned char>(in_[pos_]);
        len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
      }
      if (pos_ + len > in_.size()) return error("unterminated character constant");
      out = in_.substr(pos_, len);
      pos_ += len;
    }
    if (pos_ >= in_.size() || in_[pos_] != '\'' || out.empty()) return error("unterminated character constant");
    ++pos_;
    // Decode the character to its code point.
    auto b = reinterpret_cast<const unsigned char*>(out.data());
    // A single byte is its own value. The character é, stored as C3 A9, gives (0x03 << 6) | 0x29 =
    // 233.
    int64_t cp = b[0];
    if (out.size() == 2) cp = ((b[0] & 0x1F) << 6) | (b[1] & 0x3F);
    if (out.size() == 3) cp = ((b[0] & 0x0F) << 12) | ((b[1] & 0x3F) << 6) | (b[2] & 0x3F);
    if (out.size() == 4) cp = ((b[0] & 0x07) << 18) | ((b[1] & 0x3F) << 12) | ((b[2] & 0x3F) << 6) | (b[3] & 0x3F);
    Token& t = push(Token::Type::Number, out, line_);
    t.value = cp;
    return {};
  }
};

}  // namespace

// Tokens own copies of their text, so file and input need to stay valid only during this call.
vt::Result<std::vector<Token>> lex(std::string_view file, std::string_view input) { return Lexer(file, input).run(); }

}  // namespace vt::tmpl

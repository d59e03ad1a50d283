/*
 * Expands a format string against a list of values, in the manner of Go's fmt. sprintf copies
 * literal text, reads each directive into a Spec and hands it with the next argument to formatOne,
 * which chooses the rendering by verb and value kind. Numbers mostly go through cFormat, where the
 * C library applies the width; other text is built first and then widened by pad. A mismatch is
 * not reported to the caller but becomes text in the output, and arguments are taken strictly from
 * left to right.
 */
#include "platform/tmpl/printf.h"

#include <cstdio>

#include "platform/base/format.h"
#include "platform/base/utf8.h"
#include "platform/tmpl/value_text.h"

namespace vt::tmpl {

namespace {

// Width and precision use -1 for "not given", since 0 has a meaning of its own: a precision of 0
// cuts a string to nothing.
struct Spec {
  bool minus = false, plus = false, sharp = false, space = false, zero = false;
  int width = -1;
  int precision = -1;
  char verb = 0;
};

std::string typeName(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Bool: return "bool";
    case Value::Kind::Int:
    case Value::Kind::Time: return "int";
    case Value::Kind::Double: return "float64";
    case Value::Kind::String: return "string";
    case Value::Kind::Html: return "template.HTML";
    case Value::Kind::Script: return "template.JS";
    case Value::Kind::List: return "[]interface {}";
    case Value::Kind::Map: return "map[string]interface {}";
    case Value::Kind::Null: break;
  }
  return "<nil>";
}

// A null has no type=value form, so it prints bare: verb d gives "%!d(<nil>)".
std::string badVerb(char verb, const Value& v) {
  if (v.isNull()) return vt::strf("%%!%c(<nil>)", verb);
  return vt::strf("%%!%c(%s=%s)", verb, typeName(v).c_str(), v.print().c_str());
}

// A width of 5 and the body "ab" give a fill of 3. An absent width of -1 gives a negative fill, so
// the body passes unchanged. The minus flag wins over zero, as zeros on the right would change a
// number.
void pad(std::string body, const Spec& s, std::string& out) {
  int fill = s.width - static_cast<int>(body.size());
  if (fill <= 0) {
    out += body;
  } else if (s.minus) {
    out += body;
    out.append(static_cast<size_t>(fill), ' ');
  } else {
    out.append(static_cast<size_t>(fill), s.zero ? '0' : ' ');
    out += body;
  }
}

// Formats a number through the C library, which shares the meaning of flags for these verbs.
std::string cFormat(const Spec& s, const char* length, char verb, auto value) {
  // Rebuilds a C directive from the parsed one: zero flag, width 8, precision 2 and verb f give
  // "%08.2f". The length and verb must match the type of value, or snprintf reads its argument
  // wrongly.
  std::string f = "%";
  if (s.minus) f += '-';
  if (s.plus) f += '+';
  if (s.space) f += ' ';
  if (s.sharp) f += '#';
  if (s.zero && !s.minus) f += '0';
  if (s.width >= 0) f += std::to_string(s.width);
  if (s.precision >= 0) {
    f += '.';
    f += std::to_string(s.precision);
  }
  f += length;
  f += verb;
  // The first call only measures. The second is given one byte more than n for the terminator,
  // which lands on the string's own.
  int n = std::snprintf(nullptr, 0, f.c_str(), value);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) std::snprintf(out.data(), out.size() + 1, f.c_str(), value);
  return out;
}

void appendQuoted(std::string_view s, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        // Bytes of 0x80 and above pass unchanged, which keeps UTF-8 sequences whole; c must be
        // unsigned for this, or they would compare below 0x20.
        if (c < 0x20 || c == 0x7f) {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

// Out-of-range values become U+FFFD before the cast could wrap them into range.
void appendRune(int64_t r, std::string& out) {
  utf8::append(out, r < 0 || r > 0x10FFFF ? utf8::kReplacement : static_cast<char32_t>(r));
}

// Text from cFormat goes straight to out because it already carries the width; what is built by
// hand goes through pad. Mismatch markers get no padding.
void formatOne(const Spec& s, const Value& v, std::string& out) {
  const bool isInt = v.kind() == Value::Kind::Int || v.kind() == Value::Kind::Time;
  const int64_t i = v.kind() == Value::Kind::Time ? v.asTime().unix : v.asInt();
  switch (s.verb) {
    case 'v':
      if (isInt || v.kind() == Value::Kind::Double) {
        // Without a precision a double prints as the value itself does, not by C's %g, which would
        // stop at six significant digits.
        if (v.kind() == Value::Kind::Double && s.precision < 0) return pad(v.print(), s, out);
        return out += isInt ? cFormat(s, "ll", 'd', static_cast<long long>(i)) : cFormat(s, "", 'g', v.asDouble()),
               void();
      }
      if (v.isNull()) return pad("<nil>", s, out);
      return pad(v.print(), s, out);
    case 's':
      if (isStringKind(v)) {
        std::string_view t = textOf(v);
        if (s.precision >= 0 && static_cast<size_t>(s.precision) < t.size()) t = t.substr(0, s.precision);
        return pad(std::string(t), s, out);
      }
      if (v.isList() || v.isMap()) return pad(v.print(), s, out);
      return out += badVerb(s.verb, v), void();
    case 'q':
      if (isStringKind(v)) {
        std::string q;
        appendQuoted(textOf(v), q);
        return pad(std::move(q), s, out);
      }
      if (isInt) {
        std::string q = "'";
        appendRune(i, q);
        return pad(q + "'", s, out);
      }
      return out += badVerb(s.verb, v), void();
    case 'd':
    case 'o':
    case 'x':
    case 'X':
      if (isInt) {
        if (s.verb != 'd' && i < 0) {
          // Go prints the sign and then the magnitude.
          Spec unsignedSpec = s;
          // The width is dropped here and left to pad, which then counts the sign too. Subtracting
          // in the unsigned type gives the right magnitude even for the smallest int64_t; -255
          // with x gives "-ff".
          unsignedSpec.width = -1;
          std::string body(1, '-');
          body += cFormat(unsignedSpec, "ll", s.verb, static_cast<unsigned long long>(0 - static_cast<uint64_t>(i)));
          return pad(std::move(body), s, out);
        }
        return out += cFormat(s, "ll", s.verb, static_cast<long long>(i)), void();
      }
      if ((s.verb == 'x' || s.verb == 'X') && isStringKind(v)) {
        std::string hex;
        for (unsigned char c : textOf(v)) hex += vt::strf(s.verb == 'x' ? "%02x" : "%02X", c);
        return pad(std::move(hex), s, out);
      }
      if ((s.verb == 'x' || s.verb == 'X') && v.kind() == Value::Kind::Double)
        return out += cFormat(s, "", s.verb == 'x' ? 'a' : 'A', v.asDouble()), void();
      return out += badVerb(s.verb, v), void();
    case 'b':
      if (isInt) {
        // Bits come off the low end and are put in front, so 5 grows as 1, 01, 101. The loop body
        // runs once even for 0, which prints "0".
        uint64_t m = i < 0 ? 0 - static_cast<uint64_t>(i) : static_cast<uint64_t>(i);
        std::string bits;
        do bits.insert(bits.begin(), static_cast<char>('0' + (m & 1))), m >>= 1;
        while (m);
        if (i < 0) bits.insert(bits.begin(), '-');
        return pad(std::move(bits), s, out);
      }
      return out += badVerb(s.verb, v), void();
    case 'c':
      if (isInt) {
        std::string r;
        appendRune(i, r);
        return pad(std::move(r), s, out);
      }
      return out += badVerb(s.verb, v), void();
    case 'U':
      if (isInt) return pad(vt::strf("U+%04llX", static_cast<unsigned long long>(i)), s, out);
      return out += badVerb(s.verb, v), void();
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
      if (v.kind() == Value::Kind::Double) {
        if ((s.verb == 'g' || s.verb == 'G') && s.precision < 0) return pad(v.print(), s, out);
        Spec withPrecision = s;
        if (withPrecision.precision < 0) withPrecision.precision = 6;
        return out += cFormat(withPrecision, "", s.verb, v.asDouble()), void();
      }
      return out += badVerb(s.verb, v), void();
    case 't':
      if (v.kind() == Value::Kind::Bool) return pad(v.asBool() ? "true" : "false", s, out);
      return out += badVerb(s.verb, v), void();
    case 'T': return pad(typeName(v), s, out);
    default: out += badVerb(s.verb, v);
  }
}

}  // namespace

std::string sprintf(std::string_view format, std::span<const Value> args) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < format.size();) {
    if (format[i] != '%') {
      size_t end = format.find('%', i);
      if (end == std::string_view::npos) end = format.size();
      out.append(format.substr(i, end - i));
      i = end;
      continue;
    }
    ++i;
    Spec s;
    // Flags may come in any order. A 0 met here is a flag, so "%05d" reads as the zero flag and
    // width 5.
    for (; i < format.size(); ++i) {
      char c = format[i];
      if (c == '-') s.minus = true;
      else if (c == '+') s.plus = true;
      else if (c == '#') s.sharp = true;
      else if (c == ' ') s.space = true;
      else if (c == '0') s.zero = true;
      else break;
    }
    // Reads a width or a precision, as digits or, for *, from the next argument. The cap at 10000,
    // applied at each digit, keeps the multiplication within int however long the run of digits
    // is.
    auto number = [&](int& target) {
      if (i < format.size() && format[i] == '*') {
        ++i;
        if (next < args.size() && args[next].isInt()) target = static_cast<int>(std::min<int64_t>(args[next++].asInt(), 10000));
        else out += "%!(BADWIDTH)", ++next;
        return;
      }
      // Starts from 0 rather than the -1 of "not given", which would turn "5" into -5.
      if (i < format.size() && format[i] >= '0' && format[i] <= '9') target = 0;
      while (i < format.size() && format[i] >= '0' && format[i] <= '9') target = std::min(target * 10 + (format[i++] - '0'), 10000);
    };
    number(s.width);
    // A negative width can only come from a * argument: -8 means width 8, aligned left.
    if (s.width < -1) s.minus = true, s.width = -s.width;
    if (i < format.size() && format[i] == '.') {
      ++i;
      // A dot with no digits after it means precision 0.
      s.precision = 0;
      number(s.precision);
    }
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    s.verb = format[i++];
    // Tested before the argument check, as %% takes no argument.
    if (s.verb == '%') {
      out += '%';
      continue;
    }
    // next can be beyond the end, not just at it, since a bad * width advances it even when no
    // arguments are left.
    if (next >= args.size()) {
      out += vt::strf("%%!%c(MISSING)", s.verb);
      continue;
    }
    formatOne(s, args[next++], out);
  }
  // Leftover arguments are listed with their types: "%d" given 1 and "x" yields "1%!(EXTRA
  // string=x)".
  if (next < args.size()) {
    out += "%!(EXTRA ";
    for (size_t k = next; k < args.size(); ++k) {
      if (k > next) out += ", ";
      out += typeName(args[k]) + "=" + (args[k].isNull() ? std::string("<nil>") : args[k].print());
    }
    out += ")";
  }
  return out;
}

}  // namespace vt::tmpl

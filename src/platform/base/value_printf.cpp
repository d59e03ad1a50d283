/*
 * Renders a format string over dynamic values in one left-to-right pass. Literal runs are copied
 * as they are; at a percent sign the directive's flags, argument index, width, precision and verb
 * are parsed into a small record, which is then applied to the next argument. Plain numbers go
 * through snprintf, which does its own padding, while other text is built here and padded by code
 * points. An argument the verb cannot take is reported inline or printed as text, depending on the
 * mismatch mode. The read position and the argument position are shared by the parsing steps, so
 * those steps must run in the order the syntax gives.
 */
#include "platform/base/value_printf.h"

#include <algorithm>
#include <cstdio>

#include "platform/base/format.h"
#include "platform/base/utf8.h"
#include "platform/base/value_text.h"

namespace vt {

namespace {

// It also caps argument indexes. Clamping after each digit keeps the next step far from int
// overflow: 10000 * 10 + 9 is 100009.
constexpr int kMaxWidth = 10000;  // a width or precision from a format never allocates more

// -1 means not given, which differs from 0: "%f" leaves the precision at -1 and floatText makes it
// 6, while "%.f" sets it to 0.
struct Verb {
  bool minus = false, plus = false, sharp = false, space = false, zero = false;
  int width = -1;
  int precision = -1;
  char verb = 0;
};

// How the space before a body shorter than the width is filled when the 0 flag is given.
enum class ZeroFill { None, Leading, AfterSign };

// A time is named "int" because formatOne formats it as its number of seconds.
std::string typeName(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Bool:
      return "bool";
    case Value::Kind::Int:
    case Value::Kind::Time:
      return "int";
    case Value::Kind::Double:
      return "float64";
    case Value::Kind::String:
      return "string";
    case Value::Kind::Html:
      return "template.HTML";
    case Value::Kind::Script:
      return "template.JS";
    case Value::Kind::List:
      return "[]interface {}";
    case Value::Kind::Map:
      return "map[string]interface {}";
    case Value::Kind::Null:
      break;
  }
  return "<nil>";
}

// Null has no type=value pair to show, so %d of null gives "%!d(<nil>)".
std::string badVerb(char verb, const Value& v) {
  if (v.isNull()) return vt::strf("%%!%c(<nil>)", verb);
  return vt::strf("%%!%c(%s=%s)", verb, typeName(v).c_str(), v.print().c_str());
}

// Left alignment is tested before zero fill, so "-" wins over "0". With width 5 and the 0 flag,
// "-42" has fill 2: AfterSign gives "-0042", Leading gives "00-42", and None pads with spaces.
void pad(std::string body, const Verb& s, ZeroFill zeros, std::string& out) {
  const size_t len = utf8::runeCount(body);
  if (s.width < 0 || len >= static_cast<size_t>(s.width)) {
    out += body;
    return;
  }
  // The early return above guarantees len < width, so this unsigned subtraction cannot wrap.
  const size_t fill = static_cast<size_t>(s.width) - len;
  if (s.minus) {
    out += body;
    out.append(fill, ' ');
  } else if (!s.zero || zeros == ZeroFill::None) {
    out.append(fill, ' ');
    out += body;
  } else {
    // The condition converts to 0 or 1 and serves as the length of the sign prefix, which is
    // copied ahead of the zeros.
    const size_t sign =
        zeros == ZeroFill::AfterSign && !body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' ');
    out.append(body, 0, sign);
    out.append(fill, '0');
    out.append(body, sign);
  }
}

// Formats a number through the C library, which shares the meaning of flags for these verbs.
std::string cFormat(const Verb& s, const char* length, char verb, auto value) {
  // The C format is rebuilt from parsed fields: width 6 with the 0 flag, length "ll" and verb 'd'
  // give "%06lld". The length and verb must match the type of value, since snprintf cannot check
  // them against a format built at run time.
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
  // The first call measures and the second writes. The extra byte in the size is for the
  // terminator, which lands on the string's own. A failed or empty result gives an empty string.
  int n = std::snprintf(nullptr, 0, f.c_str(), value);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) std::snprintf(out.data(), out.size() + 1, f.c_str(), value);
  return out;
}

// Works byte by byte. Bytes from 0x80 up are copied unchanged, which leaves UTF-8 sequences whole;
// the unsigned type keeps them from comparing as below 0x20. Other control bytes become hex
// escapes, so 0x1f is written \x1f.
std::string quoted(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + '"';
}

// Out-of-range values become U+FFFD before the cast could wrap them into range.
std::string rune(int64_t r) {
  std::string out;
  utf8::append(out, r < 0 || r > 0x10FFFF ? utf8::kReplacement : static_cast<char32_t>(r));
  return out;
}

// Negating as unsigned gives the right magnitude even for the smallest int64_t, whose positive
// counterpart does not fit the signed type. For -5, m is 5, the bits grow as "1", "01", "101", and
// the result is "-101". The loop body runs once for 0, giving "0".
std::string binary(int64_t i) {
  uint64_t m = i < 0 ? 0 - static_cast<uint64_t>(i) : static_cast<uint64_t>(i);
  std::string bits;
  do bits.insert(bits.begin(), static_cast<char>('0' + (m & 1))), m >>= 1;
  while (m);
  if (i < 0) bits.insert(bits.begin(), '-');
  return bits;
}

// Returns the number without its width, because the callers pass the result to pad. %g without a
// precision uses the value's default printed form instead of C's six digits.
std::string floatText(const Verb& s, double d) {
  if ((s.verb == 'g' || s.verb == 'G') && s.precision < 0) return Value(d).print();
  Verb withPrecision = s;
  withPrecision.width = -1;
  if (withPrecision.precision < 0) withPrecision.precision = 6;
  return cFormat(withPrecision, "", s.verb, d);
}

// Formats v by s; false when the verb cannot take v.
bool formatOne(const Verb& s, const Value& v, PrintfMismatch mismatch, std::string& out) {
  // A time takes part in the integer verbs as its seconds. For other kinds i is just 0 and is read
  // only behind isInt.
  const bool isInt = v.kind() == Value::Kind::Int || v.kind() == Value::Kind::Time;
  const int64_t i = v.kind() == Value::Kind::Time ? v.asTime().unix : v.asInt();
  switch (s.verb) {
    case 'v':
      // The comma expression appends and then returns true. cFormat has already applied the width,
      // so pad is not needed here.
      if (isInt) return out += cFormat(s, "ll", 'd', static_cast<long long>(i)), true;
      if (v.kind() == Value::Kind::Double) {
        if (s.precision < 0) return pad(v.print(), s, ZeroFill::AfterSign, out), true;
        return out += cFormat(s, "", 'g', v.asDouble()), true;
      }
      return pad(v.print(), s, ZeroFill::Leading, out), true;
    case 's':
      if (isStringKind(v)) {
        std::string_view t = textOf(v);
        // The cut comes before the padding, so the width applies to what is left: "%5.2s" of
        // "abcd" gives three spaces and "ab".
        if (s.precision >= 0) t = utf8::truncateRunes(t, static_cast<size_t>(s.precision));
        return pad(std::string(t), s, ZeroFill::Leading, out), true;
      }
      if (v.isList() || v.isMap()) return pad(v.print(), s, ZeroFill::Leading, out), true;
      return false;
    case 'q':
      if (isStringKind(v)) return pad(quoted(textOf(v)), s, ZeroFill::Leading, out), true;
      if (isInt) return pad("'" + rune(i) + "'", s, ZeroFill::Leading, out), true;
      return false;
    case 'd':
    case 'o':
    case 'x':
    case 'X':
      if (isInt) {
        // C would print the two's complement bits of a negative number here. The magnitude is
        // formatted without a width and the sign put in front before padding, so "%06x" of -255
        // goes from "ff" to "-ff" to "-000ff".
        if (s.verb != 'd' && i < 0) {
          // Go prints the sign and then the magnitude.
          Verb magnitude = s;
          magnitude.width = -1;
          const auto m = static_cast<unsigned long long>(0 - static_cast<uint64_t>(i));
          return pad("-" + cFormat(magnitude, "ll", s.verb, m), s, ZeroFill::AfterSign, out), true;
        }
        return out += cFormat(s, "ll", s.verb, static_cast<long long>(i)), true;
      }
      if ((s.verb == 'x' || s.verb == 'X') && isStringKind(v)) {
        std::string hex;
        // The unsigned byte type matters: a negative char would widen to a negative int and print
        // eight digits instead of two.
        for (unsigned char c : textOf(v)) hex += vt::strf(s.verb == 'x' ? "%02x" : "%02X", c);
        return pad(std::move(hex), s, ZeroFill::Leading, out), true;
      }
      if ((s.verb == 'x' || s.verb == 'X') && v.kind() == Value::Kind::Double)
        return out += cFormat(s, "", s.verb == 'x' ? 'a' : 'A', v.asDouble()), true;
      return false;
    case 'b':
      if (isInt) return pad(binary(i), s, ZeroFill::AfterSign, out), true;
      return false;
    case 'c':
      if (isInt) return pad(rune(i), s, ZeroFill::Leading, out), true;
      return false;
    case 'U':
      if (isInt) return pad(vt::strf("U+%04llX", static_cast<unsigned long long>(i)), s, ZeroFill::Leading, out), true;
      return false;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
      if (v.kind() == Value::Kind::Double) return pad(floatText(s, v.asDouble()), s, ZeroFill::AfterSign, out), true;
      // Under Report an integer falls through to false and shows as "%!f(int=3)"; under PrintText
      // "%.2f" of 3 gives "3.00".
      if (isInt && mismatch == PrintfMismatch::PrintText)
        return pad(floatText(s, static_cast<double>(i)), s, ZeroFill::AfterSign, out), true;
      return false;
    case 't':
      if (v.kind() == Value::Kind::Bool) return pad(v.asBool() ? "true" : "false", s, ZeroFill::Leading, out), true;
      return false;
    case 'T':
      return pad(typeName(v), s, ZeroFill::Leading, out), true;
    default:
      return false;
  }
}

// Serves one run() only: the output is moved out and the read position stays at the end. It holds
// views of the format and arguments, so both must outlive the run.
class Printer {
 public:
  Printer(std::string_view format, std::span<const Value> args, PrintfMismatch mismatch)
      : format_(format), args_(args), mismatch_(mismatch) {}

  std::string run() {
    while (i_ < format_.size()) {
      if (format_[i_] != '%') {
        // With no further percent sign find returns npos, which min turns into the end of the
        // format.
        size_t end = std::min(format_.find('%', i_), format_.size());
        out_.append(format_.substr(i_, end - i_));
        i_ = end;
      } else if (!directive()) {
        break;
      }
    }
    // A format that uses an argument index may skip arguments on purpose, so one index anywhere
    // turns this report off.
    if (mismatch_ == PrintfMismatch::Report && !reordered_ && next_ < args_.size()) extra();
    return std::move(out_);
  }

 private:
  // Formats the directive at format_[i_] ('%'); false when the format ends inside it.
  bool directive() {
    ++i_;
    Verb s;
    for (; i_ < format_.size(); ++i_) {
      const char c = format_[i_];
      if (c == '-')
        s.minus = true;
      else if (c == '+')
        s.plus = true;
      else if (c == '#')
        s.sharp = true;
      else if (c == ' ')
        s.space = true;
      else if (c == '0')
        s.zero = true;
      else
        break;
    }
    bool badIndex = !argumentIndex();
    number(s.width);
    // A negative width can only come from "*" and asks for left alignment: -8 becomes the minus
    // flag with width 8.
    if (s.width < -1) s.minus = true, s.width = -s.width;
    if (i_ < format_.size() && format_[i_] == '.') {
      ++i_;
      // A dot without digits means precision 0, so the default is set before number() runs. A
      // negative precision from "*" counts as not given.
      s.precision = 0;
      number(s.precision);
      if (s.precision < 0) s.precision = -1;
    }
    if (i_ >= format_.size()) {
      // A lone percent sign at the end lands here: "100%" prints "100%!(NOVERB)".
      out_ += "%!(NOVERB)";
      return false;
    }
    s.verb = format_[i_++];
    // Tested ahead of the argument checks so that "%%" uses up no argument and works when none are
    // left.
    if (s.verb == '%') {
      out_ += '%';
    } else if (badIndex) {
      out_ += vt::strf("%%!%c(BADINDEX)", s.verb);
    } else if (next_ >= args_.size()) {
      out_ += vt::strf("%%!%c(MISSING)", s.verb);
    } else {
      const Value& v = args_[next_++];
      if (!formatOne(s, v, mismatch_, out_)) mismatched(s, v);
    }
    return true;
  }

  // Reads "[n]" at format_[i_], which makes argument n (from 1) the next; false for a bad index.
  bool argumentIndex() {
    if (i_ >= format_.size() || format_[i_] != '[') return true;
    // Set before the index is validated, so a bad index also suppresses the report of extra
    // arguments.
    reordered_ = true;
    const size_t close = format_.find(']', i_);
    // The position stays on '[', which directive() then takes as the verb, giving "%![(BADINDEX)".
    if (close == std::string_view::npos) return false;
    int n = -1;
    for (size_t k = i_ + 1; k < close; ++k) {
      // Moving past the bracket first lets the real verb be read and named: "%[x]d" gives
      // "%!d(BADINDEX)".
      if (format_[k] < '0' || format_[k] > '9') return i_ = close + 1, false;
      n = std::min((n < 0 ? 0 : n * 10) + (format_[k] - '0'), kMaxWidth);
    }
    i_ = close + 1;
    // n is still -1 for "[]", so empty brackets are refused along with "[0]".
    if (n < 1) return false;
    // Later directives continue from here: in "%[2]s %s" the second one takes argument 3.
    next_ = static_cast<size_t>(n - 1);
    return true;
  }

  // Reads a width or precision: digits, or '*' taking it from the next argument.
  void number(int& target) {
    // Without a star or a digit the target keeps the caller's default.
    if (i_ < format_.size() && format_[i_] == '*') {
      ++i_;
      if (next_ < args_.size() && args_[next_].isInt()) {
        // Clamped as a 64-bit value before the cast, so a huge argument cannot wrap into a small
        // width.
        target = static_cast<int>(std::clamp<int64_t>(args_[next_++].asInt(), -kMaxWidth, kMaxWidth));
      } else {
        out_ += "%!(BADWIDTH)";
        ++next_;
      }
      return;
    }
    // Digits must build on 0, not on the -1 that marks a missing width: "5" would otherwise come
    // out as -10 + 5.
    if (i_ < format_.size() && format_[i_] >= '0' && format_[i_] <= '9') target = 0;
    while (i_ < format_.size() && format_[i_] >= '0' && format_[i_] <= '9')
      target = std::min(target * 10 + (format_[i_++] - '0'), kMaxWidth);
  }

  void mismatched(const Verb& s, const Value& v) {
    if (mismatch_ == PrintfMismatch::Report) {
      out_ += badVerb(s.verb, v);
      return;
    }
    // PrintText mode keeps the width, and for %s the precision too, so "%.2s" of 12345 gives "12".
    // Integers may still be filled with zeros: "%03s" of 7 gives "007".
    std::string text = v.print();
    if (s.verb == 's' && s.precision >= 0)
      text = std::string(utf8::truncateRunes(text, static_cast<size_t>(s.precision)));
    pad(std::move(text), s, v.isInt() ? ZeroFill::AfterSign : ZeroFill::None, out_);
  }

  void extra() {
    out_ += "%!(EXTRA ";
    for (size_t k = next_; k < args_.size(); ++k) {
      if (k > next_) out_ += ", ";
      out_ += typeName(args_[k]) + "=" + args_[k].print();
    }
    out_ += ")";
  }

  std::string_view format_;
  std::span<const Value> args_;
  PrintfMismatch mismatch_;
  std::string out_;
  size_t i_ = 0;
  // May pass the end of args_ after a large index or a missing width argument, so it is compared
  // with >= before use.
  size_t next_ = 0;
  bool reordered_ = false;
};

}  // namespace

std::string printfValues(std::string_view format, std::span<const Value> args, PrintfMismatch mismatch) {
  return Printer(format, args, mismatch).run();
}

}  // namespace vt

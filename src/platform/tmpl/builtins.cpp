/*
 * Implements the functions a template can call by name, modelled on the built-ins of Go's
 * templates. Lookup goes through one static table, and each function takes its arguments as a span
 * of values and returns a value or an error. Comparisons share a classification of values into
 * basic kinds, indexing and slicing share one bounds check, and the printing and escaping
 * functions share the conversion of arguments to text.
 */
#include "platform/tmpl/builtins.h"

#include "platform/base/format.h"
#include "platform/base/value_printf.h"
#include "platform/base/value_text.h"
#include "platform/tmpl/escape.h"

namespace vt::tmpl {

namespace {

using Args = std::span<const Value>;

vt::Status arity(std::string_view name, Args args, size_t want) {
  if (args.size() == want) return {};
  return vt::fail(vt::strf("wrong number of args for %.*s: want %zu got %zu", static_cast<int>(name.size()),
                           name.data(), want, args.size()));
}

// Comparison classes: values of one class compare with each other, like Go's basic kinds.
enum class Basic { Invalid, Bool, Int, Float, String };

// Times count as integers and Html and Script as strings, so those compare with plain values of
// that class. Kinds without a case here cannot be compared.
Basic basicOf(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Bool:
      return Basic::Bool;
    case Value::Kind::Int:
    case Value::Kind::Time:
      return Basic::Int;
    case Value::Kind::Double:
      return Basic::Float;
    case Value::Kind::String:
    case Value::Kind::Html:
    case Value::Kind::Script:
      return Basic::String;
    default:
      return Basic::Invalid;
  }
}

int64_t intOf(const Value& v) { return v.kind() == Value::Kind::Time ? v.asTime().unix : v.asInt(); }

vt::Result<bool> equal(const Value& a, const Value& b) {
  // Null is settled before the class check: two nulls are equal, and null against anything else is
  // false rather than an error.
  if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
  Basic ka = basicOf(a), kb = basicOf(b);
  if (ka == Basic::Invalid || kb == Basic::Invalid) return vt::fail("invalid type for comparison");
  // Nothing is converted between classes, so comparing the integer 1 with the double 1.0 is an
  // error, not true.
  if (ka != kb) return vt::fail("incompatible types for comparison");
  switch (ka) {
    case Basic::Bool:
      return a.asBool() == b.asBool();
    case Basic::Int:
      return intOf(a) == intOf(b);
    case Basic::Float:
      return a.asDouble() == b.asDouble();
    default:
      return textOf(a) == textOf(b);
  }
}

// Unlike equal(), this has no special case for null, and it refuses booleans because they have no
// order.
vt::Result<bool> less(const Value& a, const Value& b) {
  Basic ka = basicOf(a), kb = basicOf(b);
  if (ka == Basic::Invalid || kb == Basic::Invalid || ka == Basic::Bool || kb == Basic::Bool)
    return vt::fail("invalid type for comparison");
  if (ka != kb) return vt::fail("incompatible types for comparison");
  switch (ka) {
    case Basic::Int:
      return intOf(a) < intOf(b);
    case Basic::Float:
      return a.asDouble() < b.asDouble();
    default:
      return textOf(a) < textOf(b);
  }
}

// True when the first argument equals at least one of the others. It stops at the first match, so
// eq 1 1 "x" is true while eq 1 "x" 1 fails on the string.
vt::Result<Value> eq(Args args) {
  if (args.size() < 2) return vt::fail("missing argument for comparison");
  for (size_t i = 1; i < args.size(); ++i) {
    auto same = equal(args[0], args[i]);
    if (!same) return std::unexpected(same.error());
    if (*same) return Value(true);
  }
  return Value(false);
}

vt::Result<Value> ne(Args args) {
  if (auto ok = arity("ne", args, 2); !ok) return std::unexpected(ok.error());
  auto same = equal(args[0], args[1]);
  if (!same) return std::unexpected(same.error());
  return Value(!*same);
}

// lt, le, gt, ge through less(): a <= b is !(b < a).
template <bool kSwap, bool kNegate>
vt::Result<Value> order(Args args) {
  if (args.size() != 2) return vt::fail(vt::strf("wrong number of args: want 2 got %zu", args.size()));
  // kSwap reverses the operands and kNegate inverts the answer: gt 3 2 asks less(2, 3), and ge 2 2
  // inverts less(2, 2), which is false, to give true.
  auto r = kSwap ? less(args[1], args[0]) : less(args[0], args[1]);
  if (!r) return std::unexpected(r.error());
  return Value(kNegate ? !*r : *r);
}

vt::Result<Value> notFn(Args args) {
  if (auto ok = arity("not", args, 1); !ok) return std::unexpected(ok.error());
  return Value(!args[0].truthy());
}

vt::Result<Value> len(Args args) {
  if (auto ok = arity("len", args, 1); !ok) return std::unexpected(ok.error());
  const Value& v = args[0];
  // Strings are measured in bytes, so a character that takes two bytes in UTF-8 counts as 2.
  if (isStringKind(v)) return Value(static_cast<int64_t>(textOf(v).size()));
  if (v.isList()) return Value(static_cast<int64_t>(v.asList().size()));
  if (v.isMap()) return Value(static_cast<int64_t>(v.asMap().size()));
  return vt::fail(v.isNull() ? "len of nil pointer"
                             : "len of type " + std::string(v.kind() == Value::Kind::Int ? "int" : "value"));
}

// Accepts cap itself, because a slice may end at the size; index() has to reject that value on its
// own.
vt::Result<int64_t> indexArg(const Value& v, size_t cap) {
  if (!v.isInt())
    return vt::fail("cannot index slice/array with type " + std::string(v.isString() ? "string" : "non-integer"));
  int64_t i = v.asInt();
  // The sign is tested first, since a negative number cast to unsigned would turn into a huge one.
  if (i < 0 || static_cast<uint64_t>(i) > cap)
    return vt::fail(vt::strf("index out of range: %lld", static_cast<long long>(i)));
  return i;
}

// Applies the keys one after another, each to the result of the step before, so index x 1 "a"
// takes element 1 of x and then its entry "a". With no keys the item itself comes back.
vt::Result<Value> index(Args args) {
  if (args.empty()) return vt::fail("wrong number of args for index: want at least 1 got 0");
  Value item = args[0];
  for (size_t k = 1; k < args.size(); ++k) {
    const Value& key = args[k];
    if (item.isNull()) return vt::fail("index of untyped nil");
    if (item.isList()) {
      const List& list = item.asList();
      auto i = indexArg(key, list.size());
      if (!i) return std::unexpected(i.error());
      if (static_cast<size_t>(*i) == list.size())
        return vt::fail(vt::strf("index out of range: %lld", static_cast<long long>(*i)));
      // The new Value is built before item is assigned, which matters because list refers into
      // item.
      item = Value(list[static_cast<size_t>(*i)]);
    } else if (isStringKind(item)) {
      std::string_view s = textOf(item);
      auto i = indexArg(key, s.size());
      if (!i) return std::unexpected(i.error());
      if (static_cast<size_t>(*i) == s.size())
        return vt::fail(vt::strf("index out of range: %lld", static_cast<long long>(*i)));
      // Indexing a string gives the byte as a number, so index "abc" 1 is 98. The unsigned cast
      // keeps bytes above 127 from becoming negative.
      item = Value(static_cast<int64_t>(static_cast<unsigned char>(s[static_cast<size_t>(*i)])));
    } else if (item.isMap()) {
      if (!key.isString())
        return vt::fail("value has type " + std::string(key.isNull() ? "nil" : "non-string") + "; should be string");
      item = Value(item[key.asString()]);
    } else {
      return vt::fail("can't index item of type " +
                      std::string(item.kind() == Value::Kind::Int ? "int" : "non-collection"));
    }
  }
  return item;
}

// Takes an item and up to three indexes: low, high and, for lists only, a maximum. Missing ones
// default to 0 and the size, so slice "hello" 1 3 is "el" and slice "hello" 1 is "ello".
vt::Result<Value> slice(Args args) {
  if (args.empty()) return vt::fail("wrong number of args for slice: want at least 1 got 0");
  const Value& item = args[0];
  if (args.size() > 4) return vt::fail(vt::strf("too many slice indexes: %zu", args.size() - 1));
  bool isText = isStringKind(item);
  if (!isText && !item.isList())
    return vt::fail(item.isNull() ? "slice of untyped nil" : "can't slice item of this type");
  if (isText && args.size() == 4) return vt::fail("cannot 3-index slice a string");
  size_t size = isText ? textOf(item).size() : item.asList().size();
  size_t bounds[2] = {0, size};
  for (size_t k = 1; k < args.size(); ++k) {
    auto i = indexArg(args[k], size);
    if (!i) return std::unexpected(i.error());
    // The first two indexes set the bounds. The third is only checked against the size and the
    // high bound, which is already final by then, and does not alter the result.
    if (k <= 2)
      bounds[k - 1] = static_cast<size_t>(*i);
    else if (static_cast<size_t>(*i) < bounds[1])
      return vt::fail(vt::strf("invalid slice index: %lld < %zu", static_cast<long long>(*i), bounds[1]));
  }
  // Must come before the subtraction below, which would wrap around in size_t if low exceeded
  // high.
  if (bounds[0] > bounds[1]) return vt::fail(vt::strf("invalid slice index: %zu > %zu", bounds[0], bounds[1]));
  if (isText) return Value(std::string(textOf(item).substr(bounds[0], bounds[1] - bounds[0])));
  const List& list = item.asList();
  return Value(
      List(list.begin() + static_cast<ptrdiff_t>(bounds[0]), list.begin() + static_cast<ptrdiff_t>(bounds[1])));
}

// The text of the html/js/urlquery built-ins' arguments: a lone string as it is, else Sprint.
std::string argsText(Args args) {
  if (args.size() == 1 && isStringKind(args[0])) return std::string(textOf(args[0]));
  return sprint(args);
}

vt::Result<Value> print(Args args) { return Value(sprint(args)); }

// Puts a space between all arguments, strings included, unlike sprint(). With no arguments it
// still yields the newline.
vt::Result<Value> println(Args args) {
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ' ';
    out += args[i].print();
  }
  return Value(out + "\n");
}

vt::Result<Value> printf(Args args) {
  // This check also guards args[0] and subspan(1) below, which need at least one argument.
  if (args.empty()) return vt::fail("wrong number of args for printf: want at least 1 got 0");
  if (!isStringKind(args[0])) return vt::fail("printf: format must be a string");
  return Value(printfValues(textOf(args[0]), args.subspan(1), PrintfMismatch::Report));
}

vt::Result<Value> html(Args args) {
  std::string out;
  appendHtmlEscaped(argsText(args), out);
  return Value(std::move(out));
}

vt::Result<Value> js(Args args) {
  std::string out;
  appendJsEscaped(argsText(args), out);
  return Value(std::move(out));
}

vt::Result<Value> urlquery(Args args) {
  std::string out;
  appendQueryEscaped(argsText(args), out);
  return Value(std::move(out));
}

// Built on the first call and kept for the rest of the program, so pointers to its entries stay
// valid. A new built-in becomes callable by being added here.
const FunctionTable& table() {
  static const FunctionTable kTable = {
      {"eq", eq},
      {"ne", ne},
      {"lt", order<false, false>},
      {"le", order<true, true>},
      {"gt", order<true, false>},
      {"ge", order<false, true>},
      {"not", notFn},
      {"len", len},
      {"index", index},
      {"slice", slice},
      {"print", print},
      {"printf", printf},
      {"println", println},
      {"html", html},
      {"js", js},
      {"urlquery", urlquery},
  };
  return kTable;
}

}  // namespace

// Returns null for a name that is not a built-in, so callers must test the pointer before calling
// through it.
const Function* findBuiltin(std::string_view name) {
  auto it = table().find(name);
  return it == table().end() ? nullptr : &it->second;
}

std::string sprint(std::span<const Value> args) {
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    // Go's Sprint rule: a space goes only between two neighbours that are both not strings. The
    // values 1 2 print as "1 2", but "a" 1 prints as "a1".
    if (i > 0 && !isStringKind(args[i]) && !isStringKind(args[i - 1])) out += ' ';
    out += args[i].print();
  }
  return out;
}

}  // namespace vt::tmpl

#pragma once
// One dynamic value type for database rows, template data and JSON building, so that rows
// flow into page data without conversion.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vt {

class Value;
using List = std::vector<Value>;
using Map = std::map<std::string, Value, std::less<>>;  // sorted: JSON members come out in key order
using Row = Map;

struct Time {
  int64_t unix = 0;  // seconds
  bool operator==(const Time&) const = default;
};
// HTML produced by our own sanitiser or renderer: passes unescaped in HTML contexts only.
struct TrustedHtml {
  std::string html;
  bool operator==(const TrustedHtml&) const = default;
};
// Script text we generated ourselves: passes unescaped inside <script> only.
struct TrustedScript {
  std::string js;
  bool operator==(const TrustedScript&) const = default;
};

class Value {
 public:
  enum class Kind { Null, Bool, Int, Double, String, Time, List, Map, Html, Script };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(int i) : v_(int64_t{i}) {}
  Value(unsigned i) : v_(int64_t{i}) {}
  Value(long i) : v_(int64_t{i}) {}
  Value(long long i) : v_(int64_t{i}) {}
  Value(unsigned long i) : v_(static_cast<int64_t>(i)) {}
  Value(unsigned long long i) : v_(static_cast<int64_t>(i)) {}
  Value(double d) : v_(d) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(Time t) : v_(t) {}
  Value(TrustedHtml h) : v_(std::move(h)) {}
  Value(TrustedScript s) : v_(std::move(s)) {}
  Value(List l) : v_(std::make_shared<const List>(std::move(l))) {}
  Value(Map m) : v_(std::make_shared<const Map>(std::move(m))) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool isNull() const { return kind() == Kind::Null; }
  bool isString() const { return kind() == Kind::String; }
  bool isInt() const { return kind() == Kind::Int; }
  bool isMap() const { return kind() == Kind::Map; }
  bool isList() const { return kind() == Kind::List; }

  // Typed reads; each returns the empty value of its type when the kind differs.
  bool asBool() const;
  int64_t asInt() const;
  double asDouble() const;
  const std::string& asString() const;
  Time asTime() const;
  const List& asList() const;
  const Map& asMap() const;
  const TrustedHtml* asHtml() const { return std::get_if<TrustedHtml>(&v_); }
  const TrustedScript* asScript() const { return std::get_if<TrustedScript>(&v_); }

  // Member of a map value, or a null value.
  const Value& operator[](std::string_view key) const;

  // Truth as templates see it: false, 0, "", null and empty collections are false.
  bool truthy() const;
  // Default printed form (Go's %v): null prints as "<nil>", lists as "[a b]", maps as "map[k:v]".
  std::string print() const;

  bool operator==(const Value& o) const;

 private:
  std::variant<std::monostate, bool, int64_t, double, std::string, Time, std::shared_ptr<const List>,
               std::shared_ptr<const Map>, TrustedHtml, TrustedScript>
      v_;
};

}  // namespace vt

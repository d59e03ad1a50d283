#pragma once
// Translation in the locale of the request being served. The locale layer binds the request's
// locale to the worker thread for as long as its handler runs; code outside a request sees no
// binding and uses the fallback locale.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/value_printf.h"

namespace vt::core {

// Binds a locale to the calling thread for the guard's lifetime; nested guards restore the
// previous binding when they end.
class LocaleBinding {
 public:
  explicit LocaleBinding(std::string locale);
  ~LocaleBinding();
  LocaleBinding(const LocaleBinding&) = delete;
  LocaleBinding& operator=(const LocaleBinding&) = delete;

 private:
  std::string locale_;
  const std::string* previous_;
};

// The locale bound to this thread: that of the request it serves, or the fallback locale when no
// request is being served.
std::string CurrentLocale();

// HTMLLangAttr of the current locale, for the page's root element.
std::string htmlLang();

// Text of key in the current locale; a key without a text comes back unchanged.
std::string T(std::string_view key);

// The text of T(key) used as a printf-style format over args. A pack's text may use another verb
// than the code expects or leave a value out, so a mismatch prints the value as text.
template <class... Args>
std::string Tf(std::string_view key, const Args&... args) {
  return printfValues(T(key), List{Value(args)...}, PrintfMismatch::PrintText);
}

// The key that words a count: its "_one" form for exactly one where the packs have it (English
// "1 download"), else the key itself.
std::string countKey(std::string_view key, int64_t count);

// Tf of countKey(key, count) with the count as its value.
inline std::string Tn(std::string_view key, int64_t count) { return Tf(countKey(key, count), count); }

}  // namespace vt::core

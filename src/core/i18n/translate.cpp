/*
 * Resolves message keys in the locale bound to the calling thread, or in the fallback locale when
 * none is bound. Guards form a chain through previous_, so they must end in reverse order on the
 * thread that created them.
 */
#include "core/i18n/translate.h"

#include "core/i18n/catalog.h"
#include "core/i18n/locale_code.h"

namespace vt::core {

namespace {
// Points at the innermost live LocaleBinding of this thread.
thread_local const std::string* boundLocale = nullptr;
}  // namespace

LocaleBinding::LocaleBinding(std::string locale) : locale_(std::move(locale)), previous_(boundLocale) {
  // The pointer refers to this guard's own member, so the guard must stay in place while bound.
  boundLocale = &locale_;
}

LocaleBinding::~LocaleBinding() { boundLocale = previous_; }

std::string CurrentLocale() { return boundLocale ? *boundLocale : FallbackLocale(); }

std::string htmlLang() { return HTMLLangAttr(CurrentLocale()); }

std::string T(std::string_view key) {
  return boundLocale ? translateIn(*boundLocale, key) : translateIn(FallbackLocale(), key);
}

std::string countKey(std::string_view key, int64_t count) {
  std::string one = std::string(key) + "_one";
  // T echoes a key without a text, which is how a missing "_one" form is noticed.
  return count == 1 && T(one) != one ? one : std::string(key);
}

}  // namespace vt::core

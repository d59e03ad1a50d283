/*
 * Tries the requested code first, then the current locale, which is consulted only when a request
 * is passed, and last the fallback locale.
 */
#include "catalogue/search_suggest_locale.h"

#include "core/i18n/locale_code.h"
#include "core/i18n/translate.h"

namespace vt::catalogue {

using namespace vt::core;

std::string resolveAISearchLocale(std::string_view requested, const http::Request* req) {
  if (std::string code = NormalizeLocale(requested); !code.empty()) return code;
  if (req) {
    if (std::string code = CurrentLocale(); !code.empty()) return code;
  }
  return FallbackLocale();
}

}  // namespace vt::catalogue

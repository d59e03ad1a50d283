#pragma once
// Fillers shared by the common page data and the render-time defaults.
#include "platform/base/value.h"

namespace vt::core {

// Product, brand and edition texts; with onlyWhenEmpty, fields a handler already set are kept.
void fillBrandFields(Map& page, bool onlyWhenEmpty);
// LanguageAllowSwitch, and AvailableLocales when switching is allowed and none were set.
void fillLocaleSwitcher(Map& page);

}  // namespace vt::core

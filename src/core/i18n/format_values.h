#pragma once
// printf-style formatting of translated texts over dynamic values, with the verbs the packs use
// (%s %d %v %q %f %x %w, flags, width, precision and explicit argument indexes such as %[2]s).
// Translated formats come from deployment files, so a verb never reads a value of the wrong type.
#include <string>
#include <string_view>

#include "platform/base/value.h"

namespace vt {

// A verb without a matching argument prints "%!v(MISSING)"; arguments left over are ignored,
// since a translation may leave a value out.
std::string formatValues(std::string_view format, const List& args);

}  // namespace vt

#pragma once
#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace vt::core {

// "vantrel_" and 48 characters of the URL-safe base64 alphabet from the cryptographic random
// source; fails only when that source does.
Result<std::string> GenerateItemURLSecret();

// Whether a stored secret is blank or one of the placeholders shipped in examples ("change_me",
// "please-change", ...), which the install wizard replaces with a generated one.
bool itemURLSecretNeedsGenerating(std::string_view secret);

}  // namespace vt::core

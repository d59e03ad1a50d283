#pragma once
// The size the site header shows an uploaded logo at, so that the page keeps its place before
// the picture arrives.
#include <optional>
#include <string_view>

#include "core/chrome/image_header.h"

namespace vt::core {

// The header shows a logo at most this many pixels high.
inline constexpr int kHeaderLogoMaxHeight = 40;

// For a managed logo address (/cache/logo/...): the picture's own size, scaled down to the
// header's height when taller; nothing when the file cannot be read or is no picture. An upload
// always gets a new name, so a file's size is read once per name.
std::optional<ImageSize> managedLogoDisplaySize(std::string_view url);

}  // namespace vt::core

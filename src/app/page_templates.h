#pragma once
// The names of every page template the handlers render, checked against the template set at
// start-up (a test keeps the list complete).
#include <span>
#include <string_view>

namespace vt {

std::span<const std::string_view> pageTemplateNames();

}  // namespace vt

#pragma once
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/tmpl/set.h"

namespace vt::core {

// The template files of the set, in load order, relative to the project root.
std::vector<std::string> templatePaths();
// Parses every template file into a new set and makes it current; on failure the current set stays.
Status ReloadTemplates();
// The current set, or null before the first successful load. Sets never change once current.
std::shared_ptr<const tmpl::Set> currentTemplates();
// Fails, naming each one, when a page name is not defined by the current set: a missing
// template must stop the start, not reach the page's first visitor as a 500.
Status requireTemplates(std::span<const std::string_view> names);

}  // namespace vt::core

#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/tmpl/set.h"

namespace vt {

// The template files of the set, in load order, relative to the project root.
std::vector<std::string> templatePaths();
// Parses every template file into a new set and makes it current; on failure the current set stays.
Status ReloadTemplates();
// The current set, or null before the first successful load. Sets never change once current.
std::shared_ptr<const tmpl::Set> currentTemplates();

}  // namespace vt

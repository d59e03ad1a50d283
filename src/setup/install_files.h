#pragma once
// Telling a missing deployment file (wizard page, agreement, schema script) from an unreadable one.
#include <string>

namespace vt::setup {

// True when the path does not exist (as opposed to existing but being unreadable).
bool installFileMissing(const std::string& path);

}  // namespace vt::setup

#pragma once
// Reading the deployment's files (wizard page, agreement, schema script) whole.
#include <string>

#include "platform/base/error.h"

namespace vt {

// The file's bytes; the error names the operation, the path and the system's reason.
Result<std::string> readInstallFile(const std::string& path);
// True when the path does not exist (as opposed to existing but being unreadable).
bool installFileMissing(const std::string& path);

}  // namespace vt

#pragma once
// Reading a file whole, and replacing one so that readers see either the old or the new
// complete file, never a truncated one.
#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace vt {

// The file's bytes. Errors read "open x: <system text>" or "read x: ..."; errnoOut (when given)
// receives the system error number, so callers can tell a missing file from an unreadable one.
Result<std::string> readWholeFile(const std::string& path, int* errnoOut = nullptr);

// Writes data to path + ".tmp" with exactly the mode, syncs it and renames it over path. The
// parent directory must exist. On failure the temporary file is removed.
Status replaceFileAtomically(const std::string& path, std::string_view data, mode_t mode);

}  // namespace vt

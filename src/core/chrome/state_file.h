#pragma once
// Small JSON state files under cache/: read with a leading byte-order mark skipped, written
// through a temporary file and a rename so a crash never leaves a truncated file behind.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace vt::core {

// The file's bytes without a leading UTF-8 byte-order mark. errnoOut (when given) receives the
// system error number of a failure, so callers can tell a missing file from an unreadable one.
Result<std::string> readStateFile(const std::string& path, int* errnoOut = nullptr);

// Creates the parent directory (mode 0755) when missing, then replaces the file atomically with
// data, giving it the mode. Errors carry the system text ("open x: No such file or directory").
Status writeStateFile(const std::string& path, std::string_view data, mode_t mode);

// How many times this process replaced the copy of a state file that every page shows (the head
// and footer HTML, the compliance texts, the footer links, the custom pages): whole pages kept
// between requests key on it, so that a save shows on the next page. Each store counts its save
// once its copy is replaced. (Another process of the site keeps the files of its own project
// root.)
uint64_t shownStateRevision();
void countShownStateSave();

// Compact JSON re-indented by two spaces per level, one member or element per line, as the
// state files are laid out; empty objects and arrays stay "{}" and "[]".
std::string indentJSON(std::string_view compact);

}  // namespace vt::core

/*
 * Reads and writes small state files, lays out their JSON, and keeps a process-wide count of saves
 * by which kept pages notice a change. The count is separate from writing: writeStateFile does not
 * raise it, the store does so itself.
 */
#include "core/chrome/state_file.h"

#include <atomic>
#include <filesystem>

#include "platform/base/utf8.h"
#include "platform/base/whole_file.h"

namespace vt::core {

namespace {

Status ensureParentDir(const std::string& path) {
  std::filesystem::path dir = std::filesystem::path(path).parent_path();
  // A bare file name has no parent to create.
  if (dir.empty()) return {};
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail("mkdir " + dir.string() + ": " + ec.message());
  return {};
}

void appendNewline(std::string& out, int depth) {
  out += '\n';
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

std::atomic<uint64_t> shownStateSaves{0};

}  // namespace

uint64_t shownStateRevision() { return shownStateSaves.load(std::memory_order_acquire); }

// The release here pairs with the acquire in shownStateRevision: a thread that sees the new count
// also sees what was written before it.
void countShownStateSave() { shownStateSaves.fetch_add(1, std::memory_order_acq_rel); }

Result<std::string> readStateFile(const std::string& path, int* errnoOut) {
  auto data = readWholeFile(path, errnoOut);
  if (data && data->starts_with(utf8::kByteOrderMark)) data->erase(0, utf8::kByteOrderMark.size());
  return data;
}

Status writeStateFile(const std::string& path, std::string_view data, mode_t mode) {
  if (auto st = ensureParentDir(path); !st) return st;
  return replaceFileAtomically(path, data, mode);
}

// One pass that tracks only depth and whether it is inside a string, so {"a":[1,2]} puts "a" at
// two spaces and each number at four. The input must be well-formed and compact: blanks between
// tokens would be copied, and depth must not fall below zero.
std::string indentJSON(std::string_view compact) {
  std::string out;
  out.reserve(compact.size() + compact.size() / 4);
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < compact.size(); ++i) {
    char c = compact[i];
    if (inString) {
      out += c;
      // An escaped character is copied with its backslash, so that \" does not end the string.
      if (c == '\\' && i + 1 < compact.size()) {
        out += compact[++i];
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        out += c;
        break;
      case '{':
      case '[':
        out += c;
        if (i + 1 < compact.size() && (compact[i + 1] == '}' || compact[i + 1] == ']')) {
          out += compact[++i];
        } else {
          appendNewline(out, ++depth);
        }
        break;
      case '}':
      case ']':
        appendNewline(out, --depth);
        out += c;
        break;
      case ',':
        out += c;
        appendNewline(out, depth);
        break;
      case ':':
        out += ": ";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace vt::core

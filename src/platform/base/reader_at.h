#pragma once
// Random access to a sequence of bytes that keeps no position, so calls are independent.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vt {

enum class ReadStatus {
  ok,
  endOfData,      // the offset is at or past the end, or nothing came
  unexpectedEnd,  // fewer bytes came than were asked for
  failed,
};

struct ReadAtResult {
  std::size_t bytes = 0;  // placed at the front of the buffer, also when status is not ok
  ReadStatus status = ReadStatus::ok;
  std::string error;  // for failed, and a short text for the two ends

  bool ok() const { return status == ReadStatus::ok; }
};

class ReaderAt {
 public:
  virtual ~ReaderAt() = default;
  // Reads up to buffer.size() bytes at offset; a read that reaches the end of the data returns
  // the bytes read with ok, and the next read at the end returns endOfData.
  virtual ReadAtResult ReadAt(std::span<char> buffer, int64_t offset) const = 0;
  virtual int64_t Size() const = 0;
};

}  // namespace vt

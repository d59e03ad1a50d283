#pragma once
// Memory for one parse, so that a parse stopped half-way (work_budget.h) leaks nothing, and every
// allocation is charged to the running budget.
//
// ParseArena hands out pieces of large blocks and gives them all back when it goes; the parser's
// own frees are ignored, and freeing never walks a deep tree. For the HTML parser, which frees
// little before its tree is thrown away.
// ParseHeap takes each piece from the C heap and remembers it until it is freed or the heap goes.
// For the Markdown parser, which frees much of what it allocates while it runs, so that its memory
// is reused while still hot rather than taken fresh from the system.
#include <cstddef>
#include <memory>
#include <vector>

namespace vt::markdown {

class ParseArena {
 public:
  ParseArena() = default;
  ParseArena(const ParseArena&) = delete;
  ParseArena& operator=(const ParseArena&) = delete;

  void* allocate(std::size_t size);

 private:
  static constexpr std::size_t kBlockSize = 64 * 1024;

  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  std::byte* cursor_ = nullptr;
  std::size_t left_ = 0;
};

class ParseHeap {
 public:
  ParseHeap() = default;
  ParseHeap(const ParseHeap&) = delete;
  ParseHeap& operator=(const ParseHeap&) = delete;
  ~ParseHeap();

  void* allocate(std::size_t size);  // zeroed
  void* reallocate(void* old, std::size_t size);
  void release(void* piece);

 private:
  // The pieces not yet freed, in an open-addressed table: a list through the pieces themselves
  // would touch a neighbour far off in memory on every free.
  void remember(void* piece);
  void forget(void* piece);
  std::size_t home(const void* piece) const;

  std::vector<void*> slots_;  // a power of two long, at most half full; null for a free slot
  int shift_ = 64;            // 64 less the bits of a slot's index
  std::size_t live_ = 0;
};

}  // namespace vt::markdown

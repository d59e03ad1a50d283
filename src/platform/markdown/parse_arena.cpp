/*
 * Supplies the parsers' memory in two ways: `ParseArena` moves a cursor through large blocks,
 * while `ParseHeap` uses the C heap and tracks live pieces in a hash table. Both charge the work
 * budget before they change any state, so a parse that ends at the charge leaves their records
 * intact for the destructor.
 */
#include "platform/markdown/parse_arena.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/markdown/work_budget.h"

namespace vt::markdown {

void* ParseArena::allocate(std::size_t size) {
  constexpr std::size_t kAlign = alignof(std::max_align_t);
  // Rounds up to the alignment, which keeps the cursor aligned for the next piece: with 16, a size
  // of 20 becomes 32.
  size = (size + kAlign - 1) & ~(kAlign - 1);
  chargeAllocation(size);
  // A piece over 16 KiB gets its own block, leaving the current one in use for small pieces.
  if (size > kBlockSize / 4) {
    blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(size));
    return blocks_.back().get();
  }
  if (size > left_) {
    blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(kBlockSize));
    cursor_ = blocks_.back().get();
    left_ = kBlockSize;
  }
  void* piece = cursor_;
  cursor_ += size;
  left_ -= size;
  return piece;
}

ParseHeap::~ParseHeap() {
  for (void* piece : slots_) std::free(piece);
}

// The high bits of a multiplicative hash, as many as the table needs.
std::size_t ParseHeap::home(const void* piece) const {
  // The lowest four bits carry little information in aligned addresses.
  const uint64_t bits = reinterpret_cast<std::uintptr_t>(piece) >> 4;
  return static_cast<std::size_t>((bits * 0x9e3779b97f4a7c15ULL) >> shift_);
}

void ParseHeap::remember(void* piece) {
  if (2 * (live_ + 1) > slots_.size()) {
    std::vector<void*> old(std::max<std::size_t>(64, 2 * slots_.size()), nullptr);
    old.swap(slots_);
    // Must precede the reinsertion, since `home` depends on it; 64 slots give a shift of 58.
    shift_ = 64 - std::countr_zero(slots_.size());
    live_ = 0;
    for (void* kept : old) {
      if (kept != nullptr) remember(kept);
    }
  }
  std::size_t at = home(piece);
  while (slots_[at] != nullptr) at = (at + 1) & (slots_.size() - 1);
  slots_[at] = piece;
  ++live_;
}

void ParseHeap::forget(void* piece) {
  const std::size_t mask = slots_.size() - 1;
  // The piece must be in the table, or this search may never end.
  std::size_t hole = home(piece);
  while (slots_[hole] != piece) hole = (hole + 1) & mask;
  // Pieces further along the same run move back into the hole when their home allows it.
  for (std::size_t next = (hole + 1) & mask; slots_[next] != nullptr; next = (next + 1) & mask) {
    const std::size_t want = home(slots_[next]);
    // With the hole at 5 and a piece at 7, a home of 6 stays, while a home of 5 moves back. The
    // second form covers a run that wraps past the table's end.
    const bool stays = hole <= next ? (hole < want && want <= next) : (hole < want || want <= next);
    if (stays) continue;
    slots_[hole] = slots_[next];
    hole = next;
  }
  slots_[hole] = nullptr;
  --live_;
}

void* ParseHeap::allocate(std::size_t size) {
  chargeAllocation(size);
  void* piece = std::calloc(1, size);
  if (piece == nullptr) std::abort();  // as the parser's own allocator does
  remember(piece);
  return piece;
}

void* ParseHeap::reallocate(void* old, std::size_t size) {
  if (old == nullptr) return allocate(size);
  chargeAllocation(size);
  // Forgotten first, because the table is keyed by address and realloc may give that address up.
  forget(old);
  void* moved = std::realloc(old, size);
  if (moved == nullptr) std::abort();
  remember(moved);
  return moved;
}

void ParseHeap::release(void* piece) {
  if (piece == nullptr) return;
  forget(piece);
  std::free(piece);
}

}  // namespace vt::markdown

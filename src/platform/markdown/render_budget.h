#pragma once
// Bounds on what one rendering may cost. The renderer's table and nesting handling grows much
// faster than its input, so sources past these bounds are shown as escaped text instead.
#include <cstddef>
#include <string_view>

namespace vt::markdown {

// Room for the longest text a form takes (100,000 characters of up to four bytes each).
inline constexpr std::size_t kMaxRenderSourceBytes = 512 * 1024;
inline constexpr std::size_t kMaxRenderedBytes = 2 * 1024 * 1024;
// Table cells the renderer would write: for each run of non-blank lines, its widest line's cells
// times its lines (rows are padded to the header's width).
inline constexpr std::size_t kMaxTableCells = 20'000;
// Columns of a table; the header and delimiter rows cost the square of it.
inline constexpr std::size_t kMaxTableColumns = 128;
// Block quotes and list items opened at the start of one line.
inline constexpr std::size_t kMaxLineNesting = 32;

bool fitsRenderBudget(std::string_view markdown);

}  // namespace vt::markdown

#pragma once
#include <cstddef>

namespace quorvex {

// Asks the system to back a large, not yet touched buffer with huge pages: a 12-megapixel
// picture's buffers would otherwise take thousands of page faults to fill, which cost more than
// filling them. A hint only; the range is narrowed to whole pages.
void advise_huge_pages(void* data, std::size_t size);

}  // namespace quorvex

#include "support/huge_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace quorvex {

void advise_huge_pages(void* data, std::size_t size) {
  // Smaller buffers gain nothing worth a system call.
  static constexpr std::size_t kWorthIt = 4u << 20;
  if (size < kWorthIt) return;
  static const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  // Whole pages only: from the first page boundary in the buffer to the last.
  const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(data);
  const std::size_t lead = (page - address % page) % page;
  if (size <= lead) return;
  const std::size_t length = (size - lead) / page * page;
  if (length > 0) (void)::madvise(static_cast<std::byte*>(data) + lead, length, MADV_HUGEPAGE);
}

}  // namespace quorvex

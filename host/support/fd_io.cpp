/*
 * Loops over the system's read and write calls until the whole request is done. Both read_fully
 * forms share one loop and differ only in whether they pass an offset; read_to_end builds on the
 * form that moves the position, so its second read goes on where the first stopped.
 */
#include "support/fd_io.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace quorvex {

namespace {

// `positioned`: pread at `offset` on, else read from where the descriptor stands.
ReadCount read_loop(int fd, void* data, std::size_t size, std::uint64_t offset, bool positioned) {
  auto* to = static_cast<std::uint8_t*>(data);
  ReadCount count;
  while (count.bytes < size) {
    const std::size_t left = size - count.bytes;
    const ssize_t n =
        positioned ? ::pread(fd, to + count.bytes, left, static_cast<off_t>(offset + count.bytes))
                   : ::read(fd, to + count.bytes, left);
    // An interrupted call moved nothing, so the same request is repeated with the count unchanged.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      count.error = errno;
      break;
    }
    if (n == 0) break;  // the end of the file
    count.bytes += static_cast<std::size_t>(n);
  }
  return count;
}

}  // namespace

ReadCount read_fully(int fd, void* data, std::size_t size, std::uint64_t offset) {
  return read_loop(fd, data, size, offset, true);
}

ReadCount read_fully(int fd, void* data, std::size_t size) {
  return read_loop(fd, data, size, 0, false);
}

WholeRead read_to_end(int fd, std::size_t expected, std::size_t limit) {
  WholeRead read;
  // One byte past what is expected: reading it tells a file that grew.
  read.bytes.resize(std::min(expected, limit) + 1);
  ReadCount count = read_fully(fd, read.bytes.data(), read.bytes.size());
  // With `expected` 10 and `limit` 100 the first read asks for 11 bytes. A file still 10 long
  // leaves the buffer short and is done; one grown to 50 fills it, and the second read asks for up
  // to 90 more, of which 39 come.
  if (count.error == 0 && count.bytes == read.bytes.size() && count.bytes <= limit) {
    read.bytes.resize(limit + 1);
    const ReadCount more =
        read_fully(fd, read.bytes.data() + count.bytes, read.bytes.size() - count.bytes);
    count.bytes += more.bytes;
    count.error = more.error;
  }
  read.error = count.error;
  read.bytes.resize(count.bytes);
  return read;
}

int write_all(int fd, const void* data, std::size_t size) {
  const auto* from = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, from, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    from += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace quorvex

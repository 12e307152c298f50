#pragma once
// Reads and writes that finish the job. A single read or write may move fewer bytes than asked
// (a pipe, a signal, a large request) or be cut short by a signal before it moved any; these
// go on until everything is moved, the file ends or a real error comes.
#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvex {

// What a read moved: `bytes` is less than asked only at the end of the file or with `error`
// (the error number of the read that failed, after `bytes` were read).
struct ReadCount {
  std::size_t bytes = 0;
  int error = 0;
};

// Fills `size` bytes at `data` from the file at `offset` (the descriptor's position stays as it
// is), until they are all read or the file ends; again after an interruption.
ReadCount read_fully(int fd, void* data, std::size_t size, std::uint64_t offset);

// The same from the descriptor's own position, which moves on: for pipes, and for a descriptor
// read from its start once.
ReadCount read_fully(int fd, void* data, std::size_t size);

// What a file holds from the descriptor's position to its end, but no more than `limit` bytes
// and one (so that a file too large shows as `bytes.size() > limit`), or the error number of a
// read that failed. `expected` is its size when last looked at: the buffer starts that large,
// so a small file costs a small buffer, and a file that grew since is read on to the bound.
struct WholeRead {
  std::string bytes;
  int error = 0;
};
WholeRead read_to_end(int fd, std::size_t expected, std::size_t limit);

// Writes every byte to `fd`, again after an interruption; 0 on success, else the error number.
int write_all(int fd, const void* data, std::size_t size);

}  // namespace quorvex

#pragma once
// Reads and writes that finish the job. A single read or write may move fewer bytes than asked
// (a pipe, a signal, a large request) or be cut short by a signal before it moved any; these
// go on until everything is moved, the file ends or a real error comes.
#include <cstddef>
#include <cstdint>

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

// Writes every byte to `fd`, again after an interruption; 0 on success, else the error number.
int write_all(int fd, const void* data, std::size_t size);

}  // namespace quorvex

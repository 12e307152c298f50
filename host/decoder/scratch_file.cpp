#include "decoder/scratch_file.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

using FopenFunction = FILE* (*)(const char*, const char*);

std::atomic<int> g_scratch{-1};

// The C library's own functions, looked up once.
struct NextFunctions {
  FopenFunction fopen64 = reinterpret_cast<FopenFunction>(::dlsym(RTLD_NEXT, "fopen64"));
  FopenFunction fopen = reinterpret_cast<FopenFunction>(::dlsym(RTLD_NEXT, "fopen"));
};
const NextFunctions& next() {
  static const NextFunctions functions;
  return functions;
}

FILE* open_stream(const char* path, const char* mode, FopenFunction NextFunctions::*function) {
  const int scratch = g_scratch.load();
  if (scratch >= 0 && path && mode && std::strcmp(path, quorvex::decoder::kScratchName) == 0) {
    const int copy = ::fcntl(scratch, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return nullptr;
    // "w" modes empty the file, as an open of a fresh one would.
    if (std::strchr(mode, 'w') && (::ftruncate(copy, 0) != 0 || ::lseek(copy, 0, SEEK_SET) != 0)) {
      ::close(copy);
      return nullptr;
    }
    FILE* stream = ::fdopen(copy, mode);
    if (!stream) ::close(copy);
    return stream;
  }
  const FopenFunction call = next().*function;
  if (!call) {
    errno = ENOSYS;
    return nullptr;
  }
  return call(path, mode);
}

}  // namespace

// The muxer's calls land here (the executable exports these names, see CMakeLists.txt).
extern "C" FILE* fopen64(const char* path, const char* mode) {
  return open_stream(path, mode, &NextFunctions::fopen64);
}
extern "C" FILE* fopen(const char* path, const char* mode) {
  return open_stream(path, mode, &NextFunctions::fopen);
}

namespace quorvex::decoder {

void use_scratch_descriptor(int fd) {
  (void)next();  // looked up now, while the loader may still open what it needs
  g_scratch.store(fd);
}

}  // namespace quorvex::decoder

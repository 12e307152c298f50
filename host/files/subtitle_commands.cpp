// The "subtitles" command: the bytes of a subtitle file the user chose in the open dialog, for
// the page to parse (SRT and WebVTT are read in the page, where the captions live).
//
//   read {path}
//     The path must be one the open dialog returned (the file scope) and name an .srt or .vtt
//     file; what the scope judged is what opens, a regular file of at most 5 MiB, read from
//     that one descriptor. Answers the file's bytes as they are.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bridge/command_table.h"
#include "files/path_check.h"
#include "support/fd_io.h"
#include "support/paths.h"
#include "support/regular_file.h"
#include "support/text.h"

namespace quorvex {

namespace {

// Far more than any real subtitle file (a feature film's SRT is about 100 KB), and little
// enough for the page to parse and hold at once.
constexpr std::uint64_t kMaxSubtitleBytes = 5 * 1024 * 1024;

std::string unreadable_subtitles(const std::string& path, int error_number) {
  return "The subtitle file " + path + " could not be read: " + std::strerror(error_number) + ".";
}

bool has_subtitle_extension(std::string_view path) {
  const std::string_view name = last_component(path);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string extension = ascii_lower(name.substr(dot + 1));
  return extension == "srt" || extension == "vtt";
}

std::string megabytes(std::uint64_t bytes) {
  // Tenths rounded up: a file just over the limit does not read "5.0 MB".
  const std::uint64_t mib = 1024 * 1024, tenths = (bytes * 10 + mib - 1) / mib;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
}

Result<Bytes> read_subtitles(const ResolvedPath& resolved, const std::string& path) {
  RegularFile file = open_regular(resolved, O_RDONLY);
  if (file.wrong_type())
    return fail("The subtitle file " + path + " cannot be read: it is not a regular file.");
  if (!file) return fail(unreadable_subtitles(path, file.error));
  const auto too_large = [&](std::uint64_t size) {
    return fail("The subtitle file " + std::string(last_component(path)) + " is " +
                megabytes(size) + ": larger than the 5 MB a subtitle file may be.");
  };
  const auto declared = static_cast<std::uint64_t>(file.status.st_size);
  if (declared > kMaxSubtitleBytes) return too_large(declared);
  // Read to one byte past the limit: a file that grew since its status was taken is caught too.
  const WholeRead read = read_to_end(file.fd.get(), declared, kMaxSubtitleBytes);
  if (read.error != 0) return fail(unreadable_subtitles(path, read.error));
  if (read.bytes.size() > kMaxSubtitleBytes) return too_large(read.bytes.size());
  return Bytes(read.bytes.begin(), read.bytes.end());
}

Result<void> read_command(CommandEnv& env, CommandCall&, const Args& args,
                          const Admission& admission, const Reply& reply) {
  QUORVEX_TRY(text, args.required_string("path"));
  QUORVEX_TRY(path, interpret_path(text, std::nullopt, *env.variables));
  auto read = std::make_shared<Result<Bytes>>(fail(""));
  env.services->run_blocking(
      [&env, path, admission, read] {
        *read = [&]() -> Result<Bytes> {
          QUORVEX_TRY(resolved, resolve_checked(path, PathUse::Read, admission, *env.file_scope,
                                                *env.variables, unreadable_subtitles));
          if (!has_subtitle_extension(path)) return fail("forbidden path: " + path);
          return read_subtitles(resolved, path);
        }();
      },
      [read, reply] {
        if (!*read) return reply(CommandReply::failure(read->error()));
        reply(CommandReply{true, nullptr, std::move(**read)});
      });
  return {};
}

const CommandEntry kSubtitleCommands[] = {
    in_default(starts("read", read_command)),
};

}  // namespace

const CommandGroup& subtitles_group() {
  static const CommandGroup group{"subtitles", "subtitles", kSubtitleCommands};
  return group;
}

}  // namespace quorvex

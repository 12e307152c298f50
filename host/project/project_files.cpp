/*
 * Carries projects between disk, memory and the page. On opening, read_project_file turns bytes
 * into a Project, admit_project_media compares the saved media with what the disk holds now, and
 * opened_project_json shapes the outcome for the page. On saving, complete_project takes the
 * captions from the page but the media's size, time and kind from the media file. ProjectFiles
 * hands a restored project over once, under its mutex.
 */
#include "project/project_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/launch_files.h"
#include "support/fd_io.h"
#include "support/regular_file.h"
#include "video/video_sources.h"

namespace quorvex {

namespace {

// Whole milliseconds, the rest cut off: 1767225600 s and 250999999 ns give 1767225600250. Saving
// and comparing must both go through here, or an untouched file would count as changed.
std::int64_t modified_ms(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

std::string unreadable(int error_number) {
  return std::string("The project file cannot be read: ") + std::strerror(error_number) + ".";
}

// The media as it is now, from a descriptor of the very file the check judged.
Result<ProjectMedia> describe_media(const std::string& path, const ResolvedPath& resolved) {
  const RegularFile file = open_regular(resolved, O_RDONLY);
  if (!file)
    return fail("The media " + path + " cannot be read: " +
                (file.wrong_type() ? std::string("it is not a regular file")
                                   : std::string(std::strerror(file.error))) +
                ".");
  // The kind comes from the extension alone and is empty for one the editor does not take; a path
  // the page names was checked for that by check_media_path, a dropped one is tested in
  // complete_project.
  return ProjectMedia{path, std::string(media_kind_of(path)),
                      static_cast<std::uint64_t>(file.status.st_size), modified_ms(file.status)};
}

}  // namespace

Result<Project> read_project_file(const ResolvedPath& target) {
  const RegularFile file = open_regular(target, O_RDONLY);
  // A wrong type also fails the next test, so it is asked first; otherwise the user would get an
  // errno text.
  if (file.wrong_type()) return fail("It is not a regular file.");
  if (!file) return fail(unreadable(file.error));
  // One byte more than a project may hold tells a file that is too large.
  const WholeRead read =
      read_to_end(file.fd.get(), static_cast<std::size_t>(file.status.st_size), kMaxProjectBytes);
  if (read.error != 0) return fail(unreadable(read.error));
  return read_project(read.bytes);
}

OpenedProject admit_project_media(Project project, FileCommandScope& file_scope,
                                  LocalMediaScope& media_scope) {
  OpenedProject opened{std::move(project), MediaFound::none, 0};
  if (!opened.project.media) return opened;
  const ProjectMedia& saved = *opened.project.media;
  // The same checks as a file given from outside: the type, then the file itself, opened once.
  Result<GivenFile> given = check_openable_file(saved.path);
  if (!given) {
    // Stands for any refusal by the check, not just an absent file; neither scope is given
    // anything.
    opened.media = MediaFound::missing;
    return opened;
  }
  struct stat st;
  // The path is looked up a second time, so inode and device must match the file just checked;
  // otherwise size and time could describe another file. Must run before `given` is moved from
  // below.
  const bool described = ::stat(saved.path.c_str(), &st) == 0 && st.st_ino == given->inode &&
                         st.st_dev == given->device;
  file_scope.allow_given_file(*given);
  media_scope.allow_given_file(std::move(*given));
  opened.media_size = described ? static_cast<std::uint64_t>(st.st_size) : 0;
  // Size and time must both agree: the same size with a time 1 ms off gives changed. A failed
  // lookup also ends as changed, with size 0.
  opened.media =
      described && opened.media_size == saved.size && modified_ms(st) == saved.modified_ms
          ? MediaFound::found
          : MediaFound::changed;
  return opened;
}

nlohmann::ordered_json opened_project_json(const OpenedProject& opened) {
  // Going through write_project keeps the page's shape equal to the file's.
  nlohmann::ordered_json project = nlohmann::ordered_json::parse(write_project(opened.project));
  project.erase("format");
  project.erase("version");
  nlohmann::ordered_json answer = {{"project", std::move(project)}};
  switch (opened.media) {
    case MediaFound::none:
      answer["media"] = "none";
      break;
    case MediaFound::found:
      answer["media"] = "found";
      break;
    case MediaFound::changed:
      answer["media"] = "changed";
      break;
    case MediaFound::missing:
      answer["media"] = "missing";
      break;
  }
  if (opened.media == MediaFound::found || opened.media == MediaFound::changed)
    answer["mediaSize"] = opened.media_size;
  return answer;
}

Result<Project> complete_project(const PageProject& page, const VideoSources& dropped,
                                 const MediaReadCheck& reads) {
  Project project{std::nullopt, page.captions, page.selected_index};
  if (const auto* path = std::get_if<std::string>(&page.media)) {
    // The file is opened by the resolved path, while the project keeps the path as the page wrote
    // it.
    QUORVEX_TRY(resolved, reads(*path));
    QUORVEX_TRY(media, describe_media(*path, resolved));
    project.media = std::move(media);
  } else if (const auto* drop = std::get_if<DroppedMedia>(&page.media)) {
    // A dropped file: only one the host handed to the page in this run, and still that file.
    auto source = dropped.find_dropped(drop->name, drop->size);
    if (!source) return fail("forbidden path: " + drop->name);
    const Resolution resolution = resolve_path(source->path);
    if (!resolution.path) return fail("forbidden path: " + drop->name);
    QUORVEX_TRY(media, describe_media(source->path, *resolution.path));
    struct stat st;
    // A file since put in the dropped one's place shows by another inode or device.
    if (::stat(source->path.c_str(), &st) != 0 || st.st_ino != source->inode ||
        st.st_dev != source->device)
      return fail("forbidden path: " + drop->name);
    // A dropped path has not been through check_media_path, and a project saved with an empty kind
    // would be refused when read back.
    if (media.kind.empty()) return fail("forbidden path: " + drop->name);
    project.media = std::move(media);
  }
  return project;
}

void ProjectFiles::set_restored(Project project) {
  std::lock_guard lock(mutex_);
  restored_ = std::move(project);
}

std::optional<Project> ProjectFiles::take_restored() {
  std::lock_guard lock(mutex_);
  // An exchange, since a moved-from optional still counts as holding a value; a second call gets
  // nullopt.
  return std::exchange(restored_, std::nullopt);
}

}  // namespace quorvex

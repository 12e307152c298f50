// The project file reader: whatever the bytes, it answers a project or a sentence and never
// crashes; a project it takes keeps every rule of the format (its captions' styles too), and
// writing it out and reading that again gives the same project.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "project/project_format.h"
#include "support/utf8.h"

namespace {
void check(bool holds) {
  if (!holds) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvex;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto read = read_project(bytes);
  if (!read) {
    check(!read.error().empty());
    return 0;
  }
  const Project& project = *read;
  check(!project.captions.empty() && project.captions.size() <= kMaxCaptions);
  check(project.selected_index >= 0 &&
        static_cast<std::size_t>(project.selected_index) < project.captions.size());
  for (const ProjectCaption& caption : project.captions) {
    check(caption.position >= kMinPosition && caption.position <= kMaxPosition);
    check(is_valid_utf8(caption.text));
    if (const auto& style = caption.style) {
      check(style->size >= kMinTextSize && style->size <= kMaxTextSize);
      check(style->bar_opacity >= 0 && style->bar_opacity <= 100);
      check(style->outline >= 0 && style->outline <= kMaxOutline);
      for (const std::string* colour :
           {&style->text_colour, &style->bar_colour, &style->outline_colour})
        check(colour->size() == 7 && colour->front() == '#');
      check(is_font_name(style->font));
    }
  }
  if (project.media) {
    check(!project.media->path.empty() && project.media->path.front() == '/');
    check(project.media->kind == media_kind_of(project.media->path));
  }
  auto again = read_project(write_project(project));
  check(again && *again == project);
  return 0;
}

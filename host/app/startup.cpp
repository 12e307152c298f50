/*
 * Prepares the command providers and the application context. standard_plugins fills a
 * mutex-guarded list with one provider per command group. build_context_on_thread runs
 * build_context_job on a joined thread, and the two share a ContextJob on the caller's stack.
 */
#include "app/startup.h"

#include <pthread.h>

#include <algorithm>

#include "bridge/command_table.h"

namespace quorvex {

// Erasing and appending happen under one lock, so no reader sees the list without the name. Adding
// "a" to [a, b] leaves [b, a].
void PluginList::add(Plugin plugin) {
  std::lock_guard lock(mutex_);
  std::erase_if(plugins_, [&](const Plugin& p) { return p.name == plugin.name; });
  plugins_.push_back(std::move(plugin));
}

std::vector<Plugin> PluginList::snapshot() const {
  std::lock_guard lock(mutex_);
  return plugins_;
}

// The mutex is not recursive and stays held during the calls, so fn must not call add, snapshot or
// for_each on this list.
void PluginList::for_each(const std::function<void(const Plugin&)>& fn) const {
  std::lock_guard lock(mutex_);
  for (const auto& plugin : plugins_) fn(plugin);
}

PluginList standard_plugins() {
  PluginList plugins;
  for (const CommandGroup* group :
       {&opener_group(), &dialog_group(), &fs_group(), &video_group(), &project_group(),
        &subtitles_group(), &fonts_group(), &path_group(), &event_group(), &window_group(),
        &webview_group(), &app_group(), &resources_group(), &image_group(), &menu_group()})
    plugins.add({std::string(group->short_name), {}, group});
  return plugins;
}

namespace {
struct ContextJob {
  std::optional<ShellContext> context;
  std::string error;
};

void* build_context_job(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  job->context = build_shell_context(&job->error);
  return nullptr;
}
}  // namespace

// An empty value is described as not set, just like a null one.
std::string display_failure_message(const char* wayland_display, const char* display) {
  auto describe = [](std::string_view name, const char* value) {
    return std::string(name) +
           (value && *value ? "=\"" + std::string(value) + "\"" : " is not set");
  };
  return "cannot open display: no window system could be reached (" +
         describe("WAYLAND_DISPLAY", wayland_display) + ", " + describe("DISPLAY", display) +
         "); start Quorvex in a desktop session, or set WAYLAND_DISPLAY or DISPLAY to a running "
         "display server";
}

std::optional<ShellContext> build_context_on_thread(std::string* error) {
  // The context is built on a thread of its own so that its setup has a known stack size
  // regardless of the main thread's.
  ContextJob job;
  pthread_attr_t attr;
  pthread_t thread;
  bool started = pthread_attr_init(&attr) == 0 &&
                 pthread_attr_setstacksize(&attr, kContextThreadStack) == 0 &&
                 pthread_create(&thread, &attr, build_context_job, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!started) {
    if (error) *error = "unable to create thread with 8MiB stack";
    return std::nullopt;
  }
  pthread_setname_np(thread, "shell-context");
  // The join must come before job is read or goes out of scope: the thread writes into this stack
  // frame, and joining makes its writes visible here.
  pthread_join(thread, nullptr);
  if (!job.context) {
    if (error) *error = "the generated application context failed during creation: " + job.error;
    return std::nullopt;
  }
  // job.context is a member, not a whole local, so without std::move it would be copied.
  return std::move(job.context);
}

}  // namespace quorvex

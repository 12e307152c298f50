// "Export Video with Captions…": the menu item that asks the page for its caption layer, and
// the export's own window: a small modal progress window with percent, time left and Cancel,
// and a native error message when the export fails. The encoding runs in the decoder helper,
// watched from a thread of its own; the main thread only hands over and redraws.
#include "webkitgtk/gtk_video_export.h"

#include <memory>

#include "glib/gobject_ptr.h"
#include "process/decoder_jobs.h"
#include "support/paths.h"
#include "toolkit.h"
#include "webkitgtk/gtk_hooks.h"
#include "webkitgtk/gtk_main_thread.h"

namespace quorvex {

namespace {

constexpr const char* kAction = "export-video";
constexpr const char* kWindowLabel = "main";

// The page listens for this event and answers with "plugin:video|export"; it leaves in the
// event the promise of its export, which settles once the export has ended in any way (the file
// in place, the dialog cancelled, a failure).
constexpr const char* kPageEvent =
    "const event = new CustomEvent('quorvex-export-video', {detail: {}});\n"
    "window.dispatchEvent(event);\n"
    "await event.detail.ended;\n"
    "return null;";

// Whether the menu item may start an export: a video is chosen, and no export of the page is
// being prepared or running. Only the main thread touches this.
struct MenuItem {
  bool has_video = false;
  bool exporting = false;
};
MenuItem g_item;

void update_menu_item(GtkApplication* app) {
  if (GAction* action = g_action_map_lookup_action(G_ACTION_MAP(app), kAction))
    g_simple_action_set_enabled(G_SIMPLE_ACTION(action), g_item.has_video && !g_item.exporting);
}

struct Export {
  AppState* state = nullptr;
  std::shared_ptr<VideoExportRun> run;
  std::unique_ptr<OutputFile> output;
  std::function<void(ExportResult)> done;
  GtkWindow* window = nullptr;
  GtkProgressBar* bar = nullptr;
  GtkLabel* time_left = nullptr;
  guint timer = 0;
  std::unique_ptr<ProgressEstimate> estimate;
  bool ended = false;
};

// One export at a time; only the main thread touches this.
std::shared_ptr<Export> g_current;

VideoEncoder& encoder() {
  // Each export runs in a confined helper process of its own: the source's bytes are parsed
  // there, never in this process.
  static std::unique_ptr<VideoEncoder> instance = make_decoder_video_encoder();
  return *instance;
}

GtkWindow* main_window(AppState& state) {
  auto it = state.windows.find(kWindowLabel);
  return it == state.windows.end() ? nullptr : it->second;
}

void show_error(AppState& state, const std::string& reason) {
  show_error_alert(main_window(state), "Export Failed", "The video could not be exported.", reason,
                   GTK_BUTTONS_CLOSE);
}

void close_progress(Export& e) {
  if (e.timer) g_source_remove(e.timer);
  e.timer = 0;
  if (e.window) {
    GtkWindow* window = std::exchange(e.window, nullptr);
    toolkit::destroy_window(window);
  }
}

// The end of an export, on the main thread: the file goes in place (or away), then the window
// closes and the page hears the outcome.
void finish(const std::shared_ptr<Export>& e, ExportResult result) {
  if (e->ended) return;
  e->ended = true;
  auto output = std::shared_ptr<OutputFile>(std::move(e->output));
  auto outcome = std::make_shared<ExportResult>(std::move(result));
  run_then_on_main(
      [output, outcome] {
        if (outcome->end != ExportEnd::Finished) return output->discard();
        // A failure unless the file is in place, also when the commit throws.
        ExportResult finished =
            std::exchange(*outcome, {ExportEnd::Failed, "The video could not be saved."});
        if (auto committed = output->commit(); !committed)
          outcome->message = committed.error();
        else
          *outcome = std::move(finished);
      },
      [e, outcome] {
        close_progress(*e);
        if (g_current == e) g_current.reset();
        if (outcome->end == ExportEnd::Failed) show_error(*e->state, outcome->message);
        auto done = std::move(e->done);
        if (done) done(*outcome);
      });
}

gboolean update_progress(gpointer data) {
  auto* e = static_cast<Export*>(data);
  if (!e->run || !e->bar) return G_SOURCE_CONTINUE;
  ExportProgress p = e->estimate->at(ProgressEstimate::Clock::now(), e->run->position_seconds(),
                                     e->run->duration_seconds());
  gtk_progress_bar_set_fraction(e->bar, p.fraction);
  gtk_progress_bar_set_text(e->bar, percent_text(p.fraction).c_str());
  const std::string left = time_left_text(p.seconds_left);
  gtk_label_set_text(e->time_left, left.empty() ? "Estimating time left…" : left.c_str());
  return G_SOURCE_CONTINUE;
}

void cancel(Export& e) {
  if (e.run) e.run->cancel();
}

void show_progress(const std::shared_ptr<Export>& e, const std::string& name) {
  GtkWidget* window = GTK_WIDGET(toolkit::new_window());
  gtk_window_set_title(GTK_WINDOW(window), "Exporting Video");
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 380, -1);
  if (GtkWindow* parent = main_window(*e->state)) {
    gtk_window_set_transient_for(GTK_WINDOW(window), parent);
    gtk_window_set_modal(GTK_WINDOW(window), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(window), TRUE);
  }
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
  gtk_widget_set_margin_top(box, 18);
  gtk_widget_set_margin_bottom(box, 18);
  gtk_widget_set_margin_start(box, 18);
  gtk_widget_set_margin_end(box, 18);
  GtkWidget* title = gtk_label_new(("Exporting " + name).c_str());
  gtk_label_set_xalign(GTK_LABEL(title), 0);
  gtk_label_set_ellipsize(GTK_LABEL(title), PANGO_ELLIPSIZE_MIDDLE);
  GtkWidget* bar = gtk_progress_bar_new();
  gtk_progress_bar_set_show_text(GTK_PROGRESS_BAR(bar), TRUE);
  gtk_progress_bar_set_text(GTK_PROGRESS_BAR(bar), "0%");
  GtkWidget* left = gtk_label_new("Estimating time left…");
  gtk_label_set_xalign(GTK_LABEL(left), 0);
  toolkit::add_css_class(left, "dim-label");
  GtkWidget* button = gtk_button_new_with_label("Cancel");
  gtk_widget_set_halign(button, GTK_ALIGN_END);
  for (GtkWidget* child : {title, bar, left, button}) toolkit::box_append(GTK_BOX(box), child);
  toolkit::set_child(GTK_WINDOW(window), box);

  Export* raw = e.get();  // the export outlives its window: the window closes first
  g_signal_connect(
      button, "clicked",
      G_CALLBACK(+[](GtkButton*, gpointer data) { cancel(*static_cast<Export*>(data)); }), raw);
  // Closing the window is a cancel; the window itself goes when the export has ended.
  toolkit::on_close_request(
      GTK_WINDOW(window),
      [](gpointer data) -> gboolean {
        cancel(*static_cast<Export*>(data));
        return TRUE;
      },
      raw);
  // Gone with its parent (the main window closed): stop drawing into it.
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* e = static_cast<Export*>(data);
                     if (e->timer) g_source_remove(e->timer);
                     e->timer = 0;
                     e->window = nullptr;
                     e->bar = nullptr;
                   }),
                   raw);
  e->window = GTK_WINDOW(window);
  e->bar = GTK_PROGRESS_BAR(bar);
  e->time_left = GTK_LABEL(left);
  e->timer = g_timeout_add(250, update_progress, raw);
  toolkit::present(GTK_WINDOW(window));
}

void page_export_ended_cb(GObject* view, GAsyncResult* result, gpointer data) {
  guard_entry([&] {
    GError* error = nullptr;
    if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(view), result, &error))
      g_object_unref(value);
    if (error) g_error_free(error);  // the page went away or failed: the export has ended too
    g_item.exporting = false;
    update_menu_item(static_cast<GtkApplication*>(data));
  });
}

void activate_cb(GSimpleAction*, GVariant*, gpointer data) {
  auto& state = *static_cast<AppState*>(data);
  auto it = state.web_views.find(kWindowLabel);
  // The menu item and its keys are inert from the first press until the page's export has
  // ended: a second press while the layer is drawn or the save dialog is on its way starts
  // nothing.
  if (it == state.web_views.end() || g_item.exporting) return;
  g_item.exporting = true;
  update_menu_item(state.app);
  webkit_web_view_call_async_javascript_function(it->second, kPageEvent, -1, nullptr, nullptr,
                                                 nullptr, nullptr, page_export_ended_cb, state.app);
}

}  // namespace

void install_video_export(GtkApplication* app, AppState& state) {
  auto action = GObjectPtr<GSimpleAction>::adopt(g_simple_action_new(kAction, nullptr));
  g_simple_action_set_enabled(action.get(), FALSE);
  g_signal_connect(action.get(), "activate", G_CALLBACK(activate_cb), &state);
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action.get()));
  const char* accels[] = {"<Primary><Shift>e", nullptr};
  gtk_application_set_accels_for_action(app, "app.export-video", accels);
  // The item is enabled only while the window `main` has a video chosen.
  state.videos.set_listener([app](const std::string& window, bool has_video) {
    if (window != kWindowLabel) return;
    post_to_main([app, has_video] {
      g_item.has_video = has_video;
      update_menu_item(app);
    });
  });
}

void run_video_export(AppState& state, VideoExportRequest request,
                      std::function<void(ExportResult)> done) {
  if (g_current) {
    const std::string busy = "Another video is being exported.";
    show_error(state, busy);
    return done({ExportEnd::Failed, busy});
  }
  auto e = std::make_shared<Export>();
  e->state = &state;
  e->done = std::move(done);
  g_current = e;
  auto req = std::make_shared<VideoExportRequest>(std::move(request));
  auto created = std::make_shared<std::optional<Result<OutputFile>>>();
  // The temporary file is made beside the destination, in the folder that was checked, off
  // the main thread.
  run_then_on_main(
      [req, created] { created->emplace(OutputFile::create(req->destination, *req->folder)); },
      [e, req, created] {
        // Nothing made means the work threw: a failure to save like any other.
        if (!*created) created->emplace(fail("The video could not be saved."));
        Result<OutputFile>& output = **created;
        if (!output) {
          e->ended = true;
          g_current.reset();
          show_error(*e->state, output.error());
          auto done = std::move(e->done);
          return done({ExportEnd::Failed, output.error()});
        }
        e->output = std::make_unique<OutputFile>(std::move(*output));
        e->estimate = std::make_unique<ProgressEstimate>();
        show_progress(e, std::string(last_component(req->destination)));
        VideoExportJob job{req->source, std::move(req->layer), e->output->file(),
                           e->output->scratch_path(), req->source_name};
        std::weak_ptr<Export> weak = e;
        e->run = encoder().start(std::move(job), [weak](ExportResult result) {
          // On a thread of the encoder: hand over to the main thread.
          post_to_main([weak, result = std::move(result)]() mutable {
            if (auto alive = weak.lock()) finish(alive, std::move(result));
          });
        });
      });
}

}  // namespace quorvex

// The toolkit's building blocks that hand out GObject references: each gives the caller one plain
// reference of its own on either toolkit, so that the shared code can hold and give it back the
// same way. (GTK 3's filters start floating; a chooser takes a floating reference as its own.)
// Needs a display: run under Xvfb or Wayland, skipped without one.
#include <gtest/gtest.h>

#include "toolkit.h"

namespace quorvex {
namespace {

void drain_main_loop() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

TEST(ToolkitReferences, AFileFilterOutlivesTheChooserItWasGivenTo) {
  if (!toolkit::init_check()) GTEST_SKIP() << "no display";
  GtkFileFilter* filter = toolkit::new_file_filter();
  EXPECT_FALSE(g_object_is_floating(filter));
  bool finalized = false;
  g_object_weak_ref(
      G_OBJECT(filter), +[](gpointer data, GObject*) { *static_cast<bool*>(data) = true; },
      &finalized);

  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      "Open File", nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
  gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(chooser), filter);
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(chooser));
  g_object_unref(chooser);
  drain_main_loop();
  // The chooser gave back the reference it took, and only that one.
  EXPECT_FALSE(finalized);

  g_object_unref(filter);
  drain_main_loop();
  EXPECT_TRUE(finalized);
}

}  // namespace
}  // namespace quorvex

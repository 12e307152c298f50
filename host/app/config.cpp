#include "app/config.h"

#include <charconv>
#include <cstring>

#include "bridge/permissions.h"

namespace quorvex {

namespace embedded {
extern const std::uint8_t window_icon_rgba[];
extern const std::size_t window_icon_rgba_size;
}  // namespace embedded

static WindowConfig main_window() {
  WindowConfig w;
  w.label = "main";
  w.create = true;
  w.url = "index.html";
  w.title = "Quorvex";
  w.width = 1100;
  w.height = 750;
  w.min_width = 800;
  w.min_height = 500;
  w.resizable = true;
  w.decorations = true;
  // Kept as configured, though nothing here reads it: the page gets drag-and-drop events either
  // way, and files dropped from other applications are taken by the host's drop layer
  // (gtk/gtk_drop.cpp), which hands them to the page as a DOM drop with real files.
  w.drag_drop_enabled = false;
  w.zoom_hotkeys_enabled = false;
  w.allow_link_preview = true;
  return w;
}

const ShellConfig& shell_config() {
  static const ShellConfig config = [] {
    ShellConfig c;
    c.product_name = "Quorvex";
    c.version = "0.1.0";
    c.identifier = "com.quorvex.desktop";
    c.windows = {main_window()};
    c.security.asset_protocol_scope.allow = {
        "$HOME/**",    "$DESKTOP/**", "$DOCUMENT/**", "$DOWNLOAD/**",
        "$PICTURE/**", "$VIDEO/**",   "/Volumes/**",
    };
    c.build.dev_url = "http://localhost:1420";
    c.build.frontend_dist = "../dist";
    c.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                      "icons/icon.icns", "icons/icon.ico"};
    return c;
  }();
  return config;
}

static std::optional<SemanticVersion> parse_version(std::string_view text) {
  SemanticVersion v;
  int* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
    if (ec != std::errc() || next == p) return std::nullopt;
    p = next;
    if (i < 2) {
      if (p == end || *p != '.') return std::nullopt;
      ++p;
    }
  }
  if (p != end) return std::nullopt;
  return v;
}

// Just enough URL checking for the development address: scheme "://" host [":" port].
static bool parses_as_url(std::string_view url) {
  auto sep = url.find("://");
  return sep != std::string_view::npos && sep > 0 && sep + 3 < url.size();
}

std::optional<ShellContext> build_shell_context(std::string* error) {
  ShellContext context;
  context.config = shell_config();
  auto version = parse_version(context.config.version);
  if (!version || !parses_as_url(context.config.build.dev_url)) {
    if (error) *error = "the compiled-in version or development address does not parse";
    return std::nullopt;
  }
  context.product.name = context.config.product_name;
  context.product.version = *version;
  context.product.version_text = context.config.version;
  context.product.authors = "you";
  context.product.description = "A small desktop app";
  context.product.package_name = "quorvex-desktop";
  if (embedded::window_icon_rgba_size != context.default_icon.rgba.size()) {
    if (error) *error = "the compiled-in window icon has the wrong size";
    return std::nullopt;
  }
  std::memcpy(context.default_icon.rgba.data(), embedded::window_icon_rgba,
              context.default_icon.rgba.size());
  context.permissions = &compiled_permission_tables();
  return context;
}

const WindowConfig* find_window(const ShellConfig& config, std::string_view label) {
  for (const auto& w : config.windows)
    if (w.label == label) return &w;
  return nullptr;
}

}  // namespace quorvex

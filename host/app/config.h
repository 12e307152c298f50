#pragma once
// The compiled-in configuration: everything that makes the host this application.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

struct SemanticVersion {
  int major = 0, minor = 0, patch = 0;
};

struct ProductInfo {
  std::string name;
  SemanticVersion version;
  std::string version_text;
  std::string authors;
  std::string description;
  std::string package_name;
};

// One window record, under the keys that window creation also accepts. Sizes are logical
// pixels of the content area. Keys left unset have no effect.
struct WindowConfig {
  std::string label;
  bool create = true;
  std::string url;
  std::string title;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  std::optional<double> x, y;
  bool center = false;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorations = true;
  std::string title_bar_style = "visible";
  bool hidden_title = false;
  bool visible = true, focus = true, fullscreen = false, maximized = false;
  bool transparent = false, shadow = true;
  std::optional<std::string> theme;
  bool always_on_top = false, always_on_bottom = false;
  bool content_protected = false;
  bool drag_drop_enabled = true;
  bool zoom_hotkeys_enabled = false;
  bool accept_first_mouse = false;
  bool allow_link_preview = true;
  bool javascript_disabled = false;
  bool incognito = false;
  std::optional<bool> devtools;
  std::optional<std::string> user_agent;
  std::optional<std::string> background_color;
  std::optional<bool> background_throttling;
  // Keys with no effect here, kept at their defaults.
  bool visible_on_all_workspaces = false, skip_taskbar = false, focusable = true;
  bool browser_extensions_enabled = false, use_https_scheme = false;
  bool disable_input_accessory_view = false;
};

struct MediaScopeConfig {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
  std::optional<bool> require_literal_leading_dot;
};

struct SecurityConfig {
  std::optional<std::string> csp;
  std::optional<std::string> dev_csp;
  bool freeze_prototype = false;
  bool dangerous_disable_asset_csp_modification = false;
  std::string pattern = "direct";
  std::vector<std::string> capabilities;
  MediaScopeConfig asset_protocol_scope;
  std::vector<std::pair<std::string, std::string>> headers;
};

struct BuildConfig {
  std::string dev_url;
  std::string frontend_dist;
};

struct BundleConfig {
  std::vector<std::string> icons;
  std::optional<std::string> copyright;
};

struct ShellConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  bool tray_icon = false;
  bool macos_private_api = false;
  bool with_global_api = false;
  SecurityConfig security;
  BuildConfig build;
  BundleConfig bundle;
};

// The default window icon: 32 x 32 RGBA pixels, row by row.
struct WindowIcon {
  static constexpr int kSize = 32;
  std::array<std::uint8_t, kSize * kSize * 4> rgba{};
};

class PermissionTables;

struct ShellContext {
  ShellConfig config;
  ProductInfo product;
  WindowIcon default_icon;
  // The compiled-in grant; resources are the compiled-in table (page_resources.h).
  const PermissionTables* permissions = nullptr;
};

// The page origin, and the value of every Access-Control-Allow-Origin the host sends.
inline constexpr std::string_view kPageScheme = "quorvex";
inline constexpr std::string_view kPageOrigin = "quorvex://localhost";

const ShellConfig& shell_config();
// Builds the context from the compiled-in values; fails only if a value does not parse.
std::optional<ShellContext> build_shell_context(std::string* error);
// The window record with that label, if configured.
const WindowConfig* find_window(const ShellConfig& config, std::string_view label);

}  // namespace quorvex

#pragma once
// The compiled-in configuration: everything that makes the host this application.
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
};

// One window record. Sizes are logical pixels of the content area.
struct WindowConfig {
  std::string label;
  bool create = true;
  std::string url;
  std::string title;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height;
  bool resizable = true, closable = true, decorations = true;
  bool visible = true, focus = true, fullscreen = false, maximized = false;
  bool javascript_disabled = false;
  std::optional<bool> devtools;
  std::optional<std::string> user_agent;
};

struct MediaScopeConfig {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct SecurityConfig {
  MediaScopeConfig asset_protocol_scope;
};

struct ShellConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  SecurityConfig security;
};

class PermissionTables;

struct ShellContext {
  ShellConfig config;
  ProductInfo product;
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

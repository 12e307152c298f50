/*
 * Holds the built-in configuration and turns it into the context that start-up works from.
 * shell_config makes one constant value on first use and hands out references to it.
 * build_shell_context copies that value, parses its version text and attaches the permission
 * tables.
 */
#include "app/config.h"

#include <charconv>

#include "bridge/permissions.h"

namespace quorvex {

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
        "$HOME/**", "$DESKTOP/**", "$DOCUMENT/**", "$DOWNLOAD/**", "$PICTURE/**", "$VIDEO/**",
    };
    return c;
  }();
  return config;
}

// Takes exactly three integers joined by dots, filling major, minor and patch through the pointer
// array. "0.1.0" gives 0, 1, 0; "1.2" fails for want of a second dot, "1.2.3-beta" at the end
// check, and a number too large for int through ec.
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

std::optional<ShellContext> build_shell_context(std::string* error) {
  ShellContext context;
  context.config = shell_config();
  auto version = parse_version(context.config.version);
  if (!version) {
    if (error) *error = "the compiled-in version does not parse";
    return std::nullopt;
  }
  context.product.name = context.config.product_name;
  context.product.version = *version;
  context.product.version_text = context.config.version;
  context.permissions = &compiled_permission_tables();
  return context;
}

// The result points into config.windows, so it lasts only as long as that vector is unchanged.
const WindowConfig* find_window(const ShellConfig& config, std::string_view label) {
  for (const auto& w : config.windows)
    if (w.label == label) return &w;
  return nullptr;
}

}  // namespace quorvex

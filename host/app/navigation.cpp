#include "app/navigation.h"

#include <array>

#include "app/config.h"
#include "support/text.h"

namespace quorvex {

namespace {

// Schemes that name something outside this program, for the system's handlers.
constexpr std::array<std::string_view, 4> kOutsideSchemes = {"http:", "https:", "mailto:", "tel:"};

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && iequals(text.substr(0, prefix.size()), prefix);
}

}  // namespace

bool is_page_url(std::string_view url) {
  if (!starts_with_ignoring_case(url, kPageOrigin)) return false;
  // The origin must end there: "quorvex://localhost.example/" or "…localhost@host/" is another.
  const std::string_view rest = url.substr(kPageOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

NavigationVerdict judge_navigation(std::string_view url, std::string_view secret) {
  if (is_page_url(url)) return NavigationVerdict::stay;
  if (!secret.empty() && url.find(secret) != std::string_view::npos)
    return NavigationVerdict::refuse;
  for (std::string_view scheme : kOutsideSchemes)
    if (starts_with_ignoring_case(url, scheme)) return NavigationVerdict::open_outside;
  return NavigationVerdict::refuse;
}

}  // namespace quorvex

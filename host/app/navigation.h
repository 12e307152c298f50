#pragma once
// Where the web view may go. Its top-level document is always one of the page origin: the
// bridge and the relay's address are given to those documents only, and a document of another
// origin (a local-media file, the relay) must never become the page.
#include <string_view>

namespace quorvex {

enum class NavigationVerdict {
  stay,          // a document of the page origin: load it
  open_outside,  // a link to the outside world: the system's handler opens it, if the opener's
                 // rules admit it; the web view stays where it is
  refuse,        // anything else: the web view stays where it is
};

// Whether `url` names a document of the page origin ("quorvex://localhost", any path).
bool is_page_url(std::string_view url);

// The verdict on a navigation to `url`. `secret` is a text that must never leave the host in a
// URL (the relay's token): a URL that holds it is refused, not handed on.
NavigationVerdict judge_navigation(std::string_view url, std::string_view secret);

}  // namespace quorvex

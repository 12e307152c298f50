/*
 * Feeds judge_navigation() a table of URLs and compares its verdicts: stay, refuse or
 * open_outside. The page's own origin stays whatever its letter case, path, query or fragment,
 * while a host that merely starts with the same text is refused. All rows are judged with one
 * relay token, so an https URL that carries it is refused although the same host without it is
 * opened outside.
 */
#include "app/navigation.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvex {
namespace {

TEST(Navigation, OnlyThePageOriginStaysAndOnlyOutsideLinksAreHandedOn) {
  // The token appears both in a relay address and in the query of an ordinary https URL, so that a
  // check of the relay's host alone would not pass.
  const std::string token(64, 'f');
  const std::string relay = "http://127.0.0.1:41234/" + token + "/%2Ftmp%2Fclip.mp4";
  struct Case {
    std::string url;
    NavigationVerdict verdict;
  } cases[] = {
      {"quorvex://localhost", NavigationVerdict::stay},
      {"quorvex://localhost/", NavigationVerdict::stay},
      {"quorvex://localhost/index.html?x=1#top", NavigationVerdict::stay},
      {"QUORVEX://LOCALHOST/", NavigationVerdict::stay},
      {"quorvex://localhost.example/", NavigationVerdict::refuse},
      {"quorvex://localhost@example.com/", NavigationVerdict::refuse},
      {"quorvex://other/", NavigationVerdict::refuse},
      // Local media, the carrier, dropped files and the relay never become the page.
      {"asset://localhost/%2Fhome%2Fann%2Fnotes.txt", NavigationVerdict::refuse},
      {"ipc://localhost/plugin%3Afs%7Cstat", NavigationVerdict::refuse},
      {"quorvex-drop://localhost/0123", NavigationVerdict::refuse},
      {relay, NavigationVerdict::refuse},
      {"https://example.com/?t=" + token, NavigationVerdict::refuse},
      {"file:///etc/passwd", NavigationVerdict::refuse},
      {"about:blank", NavigationVerdict::refuse},
      {"data:text/html,<p>x", NavigationVerdict::refuse},
      {"blob:quorvex://localhost/4b1c", NavigationVerdict::refuse},
      {"javascript:alert(1)", NavigationVerdict::refuse},
      // Links to the outside world go to the system's handler (if the opener's rules agree).
      {"https://example.com/help", NavigationVerdict::open_outside},
      {"http://example.com/", NavigationVerdict::open_outside},
      {"mailto:ann@example.com", NavigationVerdict::open_outside},
      {"tel:+441234567", NavigationVerdict::open_outside},
      {"", NavigationVerdict::refuse},
  };
  for (const auto& c : cases) EXPECT_EQ(judge_navigation(c.url, token), c.verdict) << c.url;
}

}  // namespace
}  // namespace quorvex

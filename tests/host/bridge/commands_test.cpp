// Dispatch, path strings, the dialogs and stat, and the small answers of the other groups.
#include "commands_fixture.h"
#include "files/dialog_commands.h"
#include "files/path_check.h"
#include "support/command_name.h"

namespace quorvex::testing_support {
namespace {

// The rows fail at different stages: a name that no handler has, a name outside the grant, a
// missing argument, one of the wrong type or range, a payload of the wrong kind, and a resource id
// that is not held.
TEST_F(CommandsTest, DispatchMessages) {
  struct Case {
    CommandCall call;
    std::string message;
  };
  // A JSON null counts as a missing argument, while a value of another type is reported as
  // invalid. Names are matched with their letter case, so "Stat" is not covered by the grant for
  // "stat". Numbers are checked against their range: -1 is no resource id and 300 is no byte.
  const Case cases[] = {
      {json_call("version", {}), "Command version not found"},
      {json_call("fs|stat", {}), "Command fs|stat not found"},
      {json_call("plugin:tray|new", {}), "Command new not found"},  // granted, but no tray group
      {json_call("plugin:fs|read", {{"rid", 1}}), "Command plugin:fs|read not allowed by ACL"},
      {json_call("plugin:fs|Stat", {}), "Command plugin:fs|Stat not allowed by ACL"},
      {json_call("plugin:fs|stat", {}), "command stat missing required key path"},
      {json_call("plugin:fs|stat", {{"path", nullptr}}), "command stat missing required key path"},
      {json_call("plugin:fs|stat", {{"path", 5}}),
       "invalid args `path` for command `stat`: expected a string, found number"},
      {json_call("plugin:fs|write", {{"rid", -1}, {"data", Json::array()}}),
       "invalid args `rid` for command `write`: expected an integer from 0 to 4294967295"},
      {json_call("plugin:fs|write", {{"rid", 1}, {"data", {1, 300}}}),
       "invalid args `data` for command `write`: expected an array of byte values from 0 to 255"},
      {bytes_call("plugin:fs|stat", "abc", {}),
       "command stat expected a value for key path but the IPC call used a bytes payload"},
      {json_call("plugin:dialog|open", {{"options", {{"multiple", "yes"}}}}),
       "invalid args `options` for command `open`: field `multiple`: expected a boolean, found "
       "string"},
      {json_call("plugin:resources|close", {{"rid", 77}}), "The resource id 77 is invalid."},
  };
  for (const auto& c : cases) {
    CommandReply reply = send(c.call);
    EXPECT_FALSE(reply.ok) << c.call.name;
    EXPECT_EQ(error_of(reply), c.message) << c.call.name;
  }
  // Refused before anything runs: no dialog was shown.
  EXPECT_TRUE(services_.requests.empty());
}

// Arguments nested `depth` deep under `key`: {"key": [[[ ... 1 ... ]]]}.
CommandCall nested_call(const std::string& name, const std::string& key, std::size_t depth,
                        char open = '[') {
  // With depth 2 and key "path", '[' gives {"path": [[1]]} and '{' gives {"path": {"a": {"a":
  // 1}}}. The object around the arguments adds one more level to the depth asked for.
  const char close = open == '[' ? ']' : '}';
  // The body is put together as text, so no deeply nested Json value has to be built in the test
  // itself.
  std::string text = "{\"" + key + "\": ";
  for (std::size_t i = 0; i < depth; ++i) text += open == '[' ? "[" : "{\"a\": ";
  text += "1";
  text.append(depth, close);
  text += "}";
  CommandCall call{name, "main", "main", "quorvex://localhost"};
  call.body.assign(text.begin(), text.end());
  return call;
}

TEST_F(CommandsTest, DeeplyNestedArgumentsAreRefusedWithoutACrash) {
  const std::string too_deep = "the arguments nest deeper than 128 levels";
  struct Case {
    CommandCall call;
    std::string message;
  };
  // The nesting of the whole body counts, not just that of the argument being read: the write row
  // nests only "data", yet the error names "rid", which that body does not contain. In the last
  // row 126 levels and the surrounding object make 127, which is within 128, so the ordinary type
  // check answers.
  const Case cases[] = {
      // 100,000 levels once ended the host: the argument was copied recursively.
      {nested_call("plugin:fs|stat", "path", 100'000),
       "invalid args `path` for command `stat`: " + too_deep},
      {nested_call("plugin:fs|stat", "path", 100'000, '{'),
       "invalid args `path` for command `stat`: " + too_deep},
      {nested_call("plugin:dialog|open", "options", 100'000),
       "invalid args `options` for command `open`: " + too_deep},
      {nested_call("plugin:fs|write", "data", 50'000),
       "invalid args `rid` for command `write`: " + too_deep},
      // Within the limit the arguments are read as usual.
      {nested_call("plugin:fs|stat", "path", 126),
       "invalid args `path` for command `stat`: expected a string, found array"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(send(c.call)), c.message);
  EXPECT_TRUE(services_.requests.empty());
}

TEST(ArgumentNesting, CountsBracketsOutsideStringsOnly) {
  // The limit here is 3. In the row with two backslashes the string ends at the next quote, so the
  // outer bracket and the three after it make 4 levels. Were the quote taken as escaped, those
  // brackets would be hidden in the string and the row would pass. Closing brackets with nothing
  // open must not add to the depth.
  const std::pair<std::string, bool> cases[] = {
      {"[[[1]]]", true},
      {"[[[[1]]]]", false},
      {R"({"a": {"b": {"c": 1}}})", true},
      {R"({"a": {"b": {"c": {}}}})", false},
      {R"(["[[[[[[", "{{{{"])", true},
      {R"(["\"[[[[", 1])", true},     // an escaped quote does not end the string
      {R"(["\\", [[[1]]]])", false},  // an escaped backslash does not escape the quote
      {"]]]][[[", true},              // not JSON: the parser refuses it at the first bracket
      {"", true},
  };
  for (const auto& [text, within] : cases) {
    const Bytes bytes(text.begin(), text.end());
    EXPECT_EQ(nesting_within(bytes, 3), within) << text;
  }
}

TEST_F(CommandsTest, LargeBodiesAreParsedOffTheCallersThread) {
  // With defer set, work handed to a worker waits in deferred until run_deferred() is called, so
  // the test can look at the state between hand-over and execution.
  services_.defer = true;
  // A small body is read where it arrives: a refusal comes at once.
  int replies = 0;
  std::string message;
  // Counts the replies as well as keeping the last message, so a command that answered twice, or
  // too early, would show in the number.
  auto count = [&](CommandReply r) {
    ++replies;
    message = error_of(r);
  };
  dispatch(env_, json_call("plugin:fs|stat", {{"junk", Json::array()}}), count);
  EXPECT_EQ(replies, 1);
  EXPECT_TRUE(services_.deferred.empty());
  // A large one is handed to a worker before anything reads it; the handler runs after.
  Json junk = Json::array();
  // The numbers 0 to 99,999 take 488,890 digits and 99,999 commas, about 589 kB of JSON text.
  for (int i = 0; i < 100'000; ++i) junk.push_back(i);
  dispatch(env_, json_call("plugin:fs|stat", {{"junk", junk}}), count);
  // Still only the small call's reply: the large one waits in the queue, although it lacks the
  // same "path" argument and will end in a refusal too.
  EXPECT_EQ(replies, 1);
  EXPECT_EQ(services_.deferred.size(), 1u);
  services_.run_deferred();
  EXPECT_EQ(replies, 2);
  EXPECT_EQ(message, "command stat missing required key path");
  // So is the conversion of a long byte list for a held file.
  const std::string path = root_ + "/held.bin";
  // The file does not exist yet. Its path has to be in the scope before the open command may
  // create it.
  file_scope_.allow_file(path);
  // Deferral is off while the file is opened, because the resource id is needed right away, and on
  // again before the write.
  services_.defer = false;
  const Json rid =
      send("plugin:fs|open", {{"path", path}, {"options", {{"write", true}, {"create", true}}}})
          .value;
  ASSERT_TRUE(rid.is_number()) << rid;
  services_.defer = true;
  Json bytes = Json::array();
  // The mask keeps the values between 0 and 255; a larger one would be refused as no byte value.
  for (int i = 0; i < 100'000; ++i) bytes.push_back(i & 0xFF);
  dispatch(env_, json_call("plugin:fs|write", {{"rid", rid}, {"data", bytes}}), count);
  EXPECT_EQ(replies, 2);
  services_.run_deferred();
  EXPECT_EQ(replies, 3);
  EXPECT_EQ(message, "");
  // The file is read back while the resource id is still open, so the bytes must have reached it
  // by the time the reply is sent.
  EXPECT_EQ(read(path).size(), 100'000u);
}

TEST_F(CommandsTest, BodiesOverTheirLimitAreRefusedUnread) {
  CommandCall call{"plugin:fs|stat", "main", "main", "quorvex://localhost"};
  // One byte over the limit, and nothing but blanks. Had the body been parsed, the message would
  // speak of invalid JSON, as it does below.
  call.body.assign(kMaxJsonBody + 1, ' ');
  EXPECT_EQ(error_of(send(call)),
            "the body of command plugin:fs|stat is too large: at most 64 MiB of JSON is taken");
  // Exactly at the limit the body is still taken, so the refusal now comes from the parser.
  call.body.resize(kMaxJsonBody);
  EXPECT_EQ(error_of(send(call)),
            "invalid args `path` for command `stat`: the arguments are not valid JSON");
  // The limit for byte payloads is checked through its message alone, which spares the test a body
  // of more than 1 GiB.
  EXPECT_EQ(body_too_large("plugin:fs|write_file", true),
            "the body of command plugin:fs|write_file is too large: at most 1 GiB of bytes is "
            "taken");
}

TEST_F(CommandsTest, OtherWindowsAndOriginsAreRefusedBeforeTheCommandRuns) {
  CommandCall call = json_call("plugin:dialog|open", {{"options", Json::object()}});
  call.origin = "https://example.com";
  EXPECT_EQ(error_of(send(call)), "Command plugin:dialog|open not allowed by ACL");
  // The call is built anew, so that the origin changed above does not carry over and the window
  // labels are the only reason left for a refusal.
  call = json_call("plugin:dialog|open", {{"options", Json::object()}});
  call.window_label = call.webview_label = "other";
  EXPECT_EQ(error_of(send(call)), "Command plugin:dialog|open not allowed by ACL");
  // The list records the dialogs asked for. It stays empty because the refusal comes before the
  // handler runs.
  EXPECT_TRUE(services_.requests.empty());
}

TEST_F(CommandsTest, PathStrings) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> base_dir;
    const char* expected;  // the path, or the message
    bool ok;
  };
  const std::string home = root_;
  // A file URL is decoded before it is searched for "..", so "%2E%2E" is caught as well, while
  // "..x" is an ordinary name. Scheme and host match in either letter case, and query and fragment
  // are dropped. The base directory applies to relative paths only: "/abs.txt" with base 21 stays
  // as it is.
  const Case cases[] = {
      {"/tmp/a b.png", {}, "/tmp/a b.png", true},
      {"file:///tmp/a%20b.png", {}, "/tmp/a b.png", true},
      {"file://localhost/tmp/x.png", {}, "/tmp/x.png", true},
      {"FILE://LOCALHOST/tmp/x.png?q#f", {}, "/tmp/x.png", true},
      {"file:/tmp/x.png", {}, "/tmp/x.png", true},
      {"file://server/share/x.png", {}, "URL is not a valid path", false},
      {"https://example.com/x.png", {}, "URL is not a valid path", false},
      {"asset://localhost/%2Ftmp%2Fx", {}, "URL is not a valid path", false},
      {"C:/x.png", {}, "C:/x.png", true},  // a one-letter scheme is no URL
      {"/tmp/../etc/passwd",
       {},
       "cannot traverse directory, rewrite the path without the use of `../`",
       false},
      {"..", {}, "cannot traverse directory, rewrite the path without the use of `../`", false},
      {"file:///tmp/%2E%2E/etc",
       {},
       "cannot traverse directory, rewrite the path without the use of `../`",
       false},
      {"/tmp/..x/y", {}, "/tmp/..x/y", true},
      {"file:///tmp/a%00b", {}, "path must not contain a NUL character", false},
      {"notes.txt", {}, "notes.txt", true},
      {"notes.txt", 21, "", true},  // replaced below: $HOME/notes.txt
      {"/abs.txt", 21, "/abs.txt", true},
      {"x.txt", 22, "the base directory 22 is not available", false},
  };
  for (const auto& c : cases) {
    auto result = interpret_path(c.text, c.base_dir, variables_);
    // Stops at a wrong outcome, because what follows reads either the value or the error,
    // depending on ok().
    ASSERT_EQ(result.ok(), c.ok) << c.text;
    std::string expected = c.expected;
    // The root folder is a temporary one known only at run time, so the full path of the
    // "notes.txt" row with base 21 is filled in here.
    if (c.base_dir == 21 && expected.empty()) expected = home + "/notes.txt";
    EXPECT_EQ(result.ok() ? *result : result.error(), expected) << c.text;
  }
}

// The `path` header of the write and export commands: decoded once, then judged as a path.
TEST(PathHeader, DecodesThePagesPercentEncoding) {
  struct Case {
    // No value means that the header is absent, which is an error. A header that is present but
    // empty decodes to an empty path.
    std::optional<std::string_view> header;
    std::string expected;  // the path, or the error
    bool ok;
  } cases[] = {
      {std::nullopt, "missing file path", false},
      {"", "", true},
      {"%2Ftmp%2Fa%20b.png", "/tmp/a b.png", true},
      {"/tmp/plain.png", "/tmp/plain.png", true},
      {"%2Ftmp%2Fcaf%C3%A9.png", "/tmp/caf\xc3\xa9.png", true},
      {"%2Ftmp%2F%FF.png", "path is not a valid UTF-8", false},
      {"%2Ftmp%2F%C3", "path is not a valid UTF-8", false},  // cut in the middle of a letter
      {"%2Ftmp%2F..%2Fx", "/tmp/../x", true},                // ".." is for interpret_path to refuse
  };
  for (const auto& c : cases) {
    // The UTF-8 check applies to the decoded bytes: C3 A9 is a complete letter, FF cannot occur in
    // UTF-8, and a lone C3 lacks the byte that has to follow it.
    auto result = decode_path_header(c.header);
    ASSERT_EQ(result.ok(), c.ok) << c.header.value_or("(none)");
    EXPECT_EQ(result.ok() ? *result : result.error(), c.expected);
  }
}

TEST_F(CommandsTest, OpenDialogThenStat) {
  const std::string picture = write("Pictures/beach.png", std::string(1234, 'x'));
  // This file exists beside the picked one and is not returned by the dialog, so it shows that a
  // pick admits a single file and not its folder.
  const std::string other = write("Pictures/other.png", "y");
  // Before any dialog: refused, even though the file exists.
  EXPECT_EQ(error_of(send("plugin:fs|stat", {{"path", picture}})), "forbidden path: " + picture);

  // Queued for the next dialog. Returning the path from that dialog is what adds it to the file
  // scope and to the local-media scope, as the checks further down show.
  services_.answers.push_back(std::vector<std::string>{picture});
  Json options = {{"multiple", false},
                  {"directory", false},
                  {"filters", {{{"name", "Media"}, {"extensions", {"png", "jpg"}}}}}};
  CommandReply opened = send("plugin:dialog|open", {{"options", options}});
  ASSERT_TRUE(opened.ok) << opened.value;
  // Without "multiple" the answer is the path itself, not a list holding one path.
  EXPECT_EQ(opened.value, picture);
  ASSERT_EQ(services_.requests.size(), 1u);
  EXPECT_EQ(services_.requests[0].options, nlohmann::json(options));
  EXPECT_EQ(services_.requests[0].filters[0].extensions, (std::vector<std::string>{"png", "jpg"}));
  EXPECT_EQ(services_.requests[0].window_label, "main");

  CommandReply stat = send("plugin:fs|stat", {{"path", picture}});
  ASSERT_TRUE(stat.ok) << stat.value;
  EXPECT_EQ(stat.value["size"], 1234);
  std::vector<std::string> keys;
  for (const auto& [key, value] : stat.value.items()) keys.push_back(key);
  // The names are compared in the order in which the answer lists them, so adding or moving a
  // field in the handler needs the same change here.
  EXPECT_EQ(keys, (std::vector<std::string>{"isFile", "isDirectory", "isSymlink", "size", "mtime",
                                            "atime", "birthtime", "readonly", "fileAttributes",
                                            "dev", "ino", "mode", "nlink", "uid", "gid", "rdev",
                                            "blksize", "blocks"}));
  EXPECT_EQ(stat.value["isFile"], true);
  EXPECT_EQ(stat.value["isSymlink"], false);
  EXPECT_EQ(stat.value["fileAttributes"], nullptr);
  EXPECT_TRUE(stat.value["mtime"].is_number_integer());
  const auto mtime = std::filesystem::last_write_time(picture);
  // The cast drops whatever lies below a millisecond, so the handler's value must be cut and not
  // rounded. For example, 1.9996 seconds gives 1999 here.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::file_clock::to_sys(mtime).time_since_epoch())
                      .count();
  EXPECT_EQ(stat.value["mtime"], ms);
  // The same file through a file URL; the local-media scope serves it too.
  EXPECT_TRUE(send("plugin:fs|stat", {{"path", "file://" + picture}}).ok);
  EXPECT_TRUE(media_scope_.is_allowed(picture));
  // A path that no dialog returned.
  EXPECT_EQ(error_of(send("plugin:fs|stat", {{"path", other}})), "forbidden path: " + other);
  EXPECT_FALSE(media_scope_.is_allowed(other));
}

TEST_F(CommandsTest, StatReadonlyAndMissingFile) {
  const std::string path = write("ro.txt", "abc");
  std::filesystem::permissions(
      path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  file_scope_.allow_file(path);
  // The missing file is allowed too. Otherwise the answer would be "forbidden path", and the error
  // from reading its metadata would not be reached.
  file_scope_.allow_file(root_ + "/gone.txt");
  EXPECT_EQ(send("plugin:fs|stat", {{"path", path}}).value["readonly"], true);
  EXPECT_EQ(error_of(send("plugin:fs|stat", {{"path", root_ + "/gone.txt"}})),
            "failed to get metadata of path: " + root_ +
                "/gone.txt with error: No such file or directory (os error 2)");
}

TEST_F(CommandsTest, CancelAnswersNullAndAddsNothing) {
  // One answer for each of the two dialogs below; an empty optional means that the user cancelled.
  services_.answers.push_back(std::nullopt);
  services_.answers.push_back(std::nullopt);
  CommandReply open = send("plugin:dialog|open", {{"options", Json::object()}});
  CommandReply save = send("plugin:dialog|save", {{"options", {{"defaultPath", "x.png"}}}});
  // Cancelling is a success whose value is null, so the page can tell it from a dialog that
  // failed.
  EXPECT_TRUE(open.ok);
  EXPECT_TRUE(open.value.is_null());
  EXPECT_TRUE(save.ok);
  EXPECT_TRUE(save.value.is_null());
  EXPECT_TRUE(file_scope_.patterns().empty());
  EXPECT_TRUE(media_scope_.allowed_patterns().empty());
}

TEST_F(CommandsTest, MultipleFoldersAndInvalidUtf8) {
  write("a/one.png", "1");
  write("a/sub/two.png", "2");
  services_.answers.push_back(std::vector<std::string>{root_ + "/a"});
  CommandReply folders =
      send("plugin:dialog|open", {{"options", {{"directory", true}, {"multiple", true}}}});
  ASSERT_TRUE(folders.ok);
  // With "multiple" the answer is an array even when one folder was picked.
  EXPECT_EQ(folders.value, Json::array({root_ + "/a"}));
  EXPECT_TRUE(send("plugin:fs|stat", {{"path", root_ + "/a/one.png"}}).ok);
  EXPECT_TRUE(send("plugin:fs|stat", {{"path", root_ + "/a"}}).ok);
  // Not recursive: the sub-folder's entries stay out of the file commands' reach...
  EXPECT_EQ(error_of(send("plugin:fs|stat", {{"path", root_ + "/a/sub/two.png"}})),
            "forbidden path: " + root_ + "/a/sub/two.png");
  // ...while local media always get the whole subtree.
  EXPECT_TRUE(media_scope_.is_allowed(root_ + "/a/sub/two.png"));

  // The folder pick above has already added patterns, so the scope is compared with its earlier
  // state and not with an empty one.
  const auto before = file_scope_.patterns();
  // The byte 0xFF cannot occur in UTF-8, so this path cannot be sent back as text. The pick has to
  // be refused before the path enters the scope.
  services_.answers.push_back(std::vector<std::string>{root_ + "/\xff.png"});
  EXPECT_EQ(error_of(send("plugin:dialog|save", {{"options", Json::object()}})),
            "path contains invalid UTF-8 characters");
  EXPECT_EQ(file_scope_.patterns(), before);
}

TEST(DialogPlacement, DefaultPathPlacement) {
  char tmpl[] = "/tmp/quorvex-place-XXXXXX";
  // mkdtemp() writes the final name into tmpl, so the folder's path is taken from it only after
  // the call has succeeded.
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  // The temporary stream closes at the end of the statement, so the file is complete when the
  // cases look for it.
  std::ofstream(dir + "/file.png") << "x";
  struct Case {
    std::string path;
    std::optional<std::string> folder, name;
  };
  // An existing folder becomes the starting folder and gives no file name. Otherwise the last part
  // is the proposed name and its parent the folder, and a bare name leaves the folder open.
  // Doubled slashes and "." are tidied away. The byte 0xFF in a name becomes U+FFFD, written EF BF
  // BD in UTF-8.
  const Case cases[] = {
      {"quor-overlay-1.png", std::nullopt, "quor-overlay-1.png"},
      {dir, dir, std::nullopt},  // an existing folder
      {dir + "//./", dir, std::nullopt},
      {dir + "/file.png", dir, "file.png"},  // an existing file
      {dir + "/new.png", dir, "new.png"},
      {"/new.png", "/", "new.png"},
      {"/", "/", std::nullopt},
      {"/tmp/\xff.png", "/tmp", "\xEF\xBF\xBD.png"},
  };
  for (const auto& c : cases) {
    DialogPlacement p = place_dialog(c.path);
    EXPECT_EQ(p.folder, c.folder) << c.path;
    EXPECT_EQ(p.file_name, c.name) << c.path;
  }
  std::filesystem::remove_all(dir);
}

TEST(DialogPlacement, SavedNamesGetTheFirstAllowedExtension) {
  const std::vector<DialogFilter> png = {{"PNG image", {"png"}}};
  // Two filters, to show that an extension from either one is accepted while the default is the
  // first of the first filter: "shot.png" stays, and "shot" becomes "shot.jpg".
  const std::vector<DialogFilter> pictures = {{"JPEG", {"jpg", "jpeg"}}, {"PNG", {"png"}}};
  struct Case {
    std::string typed;
    std::vector<DialogFilter> filters;
    std::string answered;
  } cases[] = {
      {"/home/ann/shot", png, "/home/ann/shot.png"},
      {"/home/ann/shot.png", png, "/home/ann/shot.png"},
      {"/home/ann/shot.PNG", png, "/home/ann/shot.PNG"},
      {"/home/ann/shot.jpeg", png, "/home/ann/shot.jpeg.png"},
      {"/home/ann/.png", png, "/home/ann/.png.png"},
      {"/home/ann.png/shot", png, "/home/ann.png/shot.png"},
      {"/home/ann/shot.jpeg", pictures, "/home/ann/shot.jpeg"},
      {"/home/ann/shot.png", pictures, "/home/ann/shot.png"},
      {"/home/ann/shot", pictures, "/home/ann/shot.jpg"},
      {"/home/ann/shot", {}, "/home/ann/shot"},
      {"/home/ann/shot", {{"All", {"*"}}, {"PNG", {"png"}}}, "/home/ann/shot"},
      {"/home/ann/shot", {{"Nothing", {}}}, "/home/ann/shot"},
  };
  // The extension is looked for in the last part of the path only and matched in either letter
  // case: ".PNG" satisfies "png", but the folder "ann.png" does not help the name "shot". A name
  // that is nothing but ".png" has no extension and becomes ".png.png". A "*" filter, an empty
  // filter or no filter at all leaves the name alone.
  for (const auto& c : cases)
    EXPECT_EQ(with_allowed_extension(c.typed, c.filters), c.answered) << c.typed;
}

TEST_F(CommandsTest, SmallAnswersOfTheOtherGroups) {
  struct Case {
    const char* name;
    Json args;
    Json expected;
  };
  // join keeps ".." as written and starts afresh at an absolute part, so "/a" and "/b" give "/b".
  // normalize resolves the dots: "/a/./b/../c//d/" gives "/a/c/d", and ".." at the root stays at
  // the root. basename removes the dot together with the extension it is given.
  const Case cases[] = {
      {"plugin:app|name", {}, "Quorvex"},
      {"plugin:app|version", {}, "0.1.0"},
      {"plugin:app|identifier", {}, "com.quorvex.desktop"},
      {"plugin:app|runtime_version", {}, "2.50.6"},
      {"plugin:path|basename", {{"path", "/a/b/c.png"}}, "c.png"},
      {"plugin:path|basename", {{"path", "/a/b/c.png"}, {"ext", "png"}}, "c"},
      {"plugin:path|dirname", {{"path", "/a/b/c.png"}}, "/a/b"},
      {"plugin:path|dirname", {{"path", "/a"}}, "/"},
      {"plugin:path|extname", {{"path", "/a/b/c.tar.gz"}}, "gz"},
      {"plugin:path|is_absolute", {{"path", "a/b"}}, false},
      {"plugin:path|join", {{"paths", {"/a", "b", "../c"}}}, "/a/b/../c"},
      {"plugin:path|join", {{"paths", {"/a", "/b"}}}, "/b"},
      {"plugin:path|normalize", {{"path", "/a/./b/../c//d/"}}, "/a/c/d"},
      {"plugin:path|normalize", {{"path", "/../a"}}, "/a"},
      {"plugin:path|resolve_directory",
       {{"directory", 6}, {"path", "x.txt"}},
       root_ + "/Documents/x.txt"},
      {"plugin:window|title", {}, "Quorvex"},
      {"plugin:window|inner_size", {}, {{"width", 1100}, {"height", 750}}},
      {"plugin:window|is_resizable", {}, true},
      {"plugin:window|is_fullscreen", {{"label", "main"}}, false},
      {"plugin:window|get_all_windows", {}, {"main"}},
      {"plugin:dialog|message", {{"message", "Hi"}}, true},
      {"plugin:opener|open_url", {{"url", "https://example.com/a"}}, nullptr},
  };
  for (const auto& c : cases) {
    CommandReply reply = send(c.name, c.args);
    EXPECT_TRUE(reply.ok) << c.name << " " << reply.value;
    EXPECT_EQ(reply.value, c.expected) << c.name;
  }
  // Exactly one URL was handed to the system, so no other row in the table opened anything.
  EXPECT_EQ(services_.opened, std::vector<std::string>{"https://example.com/a"});
}

// "Show in Folder" after an export: the file the save dialog returned may be shown; any other
// path is refused before the file manager hears of it, and its failure reaches the page.
TEST_F(CommandsTest, ShowsAConfirmedFileInItsFolder) {
  const std::string written = root_ + "/out.png";
  std::ofstream(written) << "png";
  // Takes the place of the save dialog, whose pick would put the path into the scope.
  file_scope_.allow_file(written);
  CommandReply reply = send("plugin:opener|reveal_item_in_dir", {{"paths", {written}}});
  EXPECT_TRUE(reply.ok) << reply.value;
  EXPECT_EQ(services_.shown_in_folder, std::vector<std::vector<std::string>>{{written}});

  // One path outside the scope refuses the whole request: the exported file in the same list is
  // allowed, yet it is not shown a second time.
  reply = send("plugin:opener|reveal_item_in_dir", {{"paths", {written, root_ + "/other.png"}}});
  EXPECT_EQ(error_of(reply), "Not allowed to open path " + root_ + "/other.png");
  reply = send("plugin:opener|reveal_item_in_dir", {{"paths", Json::array()}});
  EXPECT_EQ(error_of(reply), "no path to show");
  // The count is still that of the first call, so neither the forbidden path nor the empty list
  // reached the file manager.
  EXPECT_EQ(services_.shown_in_folder.size(), 1U);

  // Makes the next request fail after it has passed the scope check, to show that the system's
  // message reaches the page unchanged.
  services_.folder_result = fail("the folder could not be opened: no handler");
  reply = send("plugin:opener|reveal_item_in_dir", {{"paths", {written}}});
  EXPECT_EQ(error_of(reply), "the folder could not be opened: no handler");
}

TEST_F(CommandsTest, ClearErrorsForTheRest) {
  struct Case {
    const char* name;
    Json args;
    const char* error;
  };
  // The last three rows are commands the grant admits but the host does not carry out. Their
  // message differs from "not allowed by ACL" and from "not found". The leading dot of ".bashrc"
  // starts the name and no extension.
  const Case cases[] = {
      {"plugin:opener|open_url",
       {{"url", "file:///etc/passwd"}},
       "Not allowed to open url file:///etc/passwd"},
      {"plugin:opener|open_url",
       {{"url", "javascript:alert(1)"}},
       "Not allowed to open url javascript:alert(1)"},
      {"plugin:opener|reveal_item_in_dir",
       {{"paths", {"/etc/passwd"}}},
       "Not allowed to open path /etc/passwd"},
      {"plugin:path|extname", {{"path", "/a/.bashrc"}}, "Couldn't get the extension of the file"},
      {"plugin:window|title", {{"label", "nope"}}, "window not found: nope"},
      {"plugin:menu|new", {}, "command plugin:menu|new is not supported by this host"},
      {"plugin:event|listen",
       {{"event", "x"}},
       "command plugin:event|listen is not supported by this host"},
      {"plugin:fs|read_file",
       {{"path", "/etc/passwd"}},
       "command plugin:fs|read_file is not supported by this host"},
  };
  for (const auto& c : cases) {
    CommandReply reply = send(c.name, c.args);
    EXPECT_FALSE(reply.ok) << c.name;
    EXPECT_EQ(error_of(reply), c.error) << c.name << " " << c.args;
  }
  // The file: and javascript: URLs were stopped before the system's handler was asked.
  EXPECT_TRUE(services_.opened.empty());
}

// A stand-in provider for the "fs" group, to tell which provider the dispatcher used.
Result<Json> later_stat(CommandEnv&, CommandCall&, const Args&, const Admission&) {
  return Json("the later provider");
}
// The group offers stat alone. That gap lets the test see whether write is still answered by the
// provider registered earlier.
const CommandEntry kLaterFs[] = {answers("stat", later_stat)};
const CommandGroup kLaterFsGroup{"fs", "fs", kLaterFs};

TEST_F(CommandsTest, OnlyTheRegisteredGroupsAreServedAndTheLatestProviderWins) {
  const std::string picture = write("a.png", "x");
  // The file is in the scope from the start, so the refusal below comes from the command table and
  // not from the path check.
  file_scope_.allow_file(picture);

  // Without the "fs" plug-in its granted commands are not found; the others still answer.
  PluginList without_fs;
  without_fs.add({"path", {}, &path_group()});
  CommandTable table(without_fs);
  // env_ holds a plain pointer to a table that lives in this test, so it must point back at
  // commands_ before the local tables go away.
  env_.commands = &table;
  EXPECT_EQ(error_of(send("plugin:fs|stat", {{"path", picture}})), "Command stat not found");
  EXPECT_EQ(send("plugin:path|basename", {{"path", picture}}).value, "a.png");

  // Registering "fs" twice serves the later provider only.
  PluginList twice;
  twice.add({"fs", {}, &fs_group()});
  twice.add({"path", {}, &path_group()});
  twice.add({"fs", {}, &kLaterFsGroup});
  CommandTable replaced(twice);
  env_.commands = &replaced;
  EXPECT_EQ(send("plugin:fs|stat", {{"path", picture}}).value, "the later provider");
  // The later registration replaces the group as a whole. Nothing is merged, so a command that
  // only the earlier provider has is no longer found.
  EXPECT_EQ(error_of(send("plugin:fs|write", {{"rid", 1}, {"data", Json::array()}})),
            "Command write not found");

  // The standard registration serves the real one.
  env_.commands = &commands_;
  EXPECT_TRUE(send("plugin:fs|stat", {{"path", picture}}).value.at("isFile").get<bool>());
}

TEST(CommandGroups, ARunRegistersTheApplicationGroupsThenTheCoreGroupsInOrder) {
  std::vector<std::string> names;
  standard_plugins().for_each([&](const Plugin& plugin) {
    names.push_back(plugin.name);
    // The group is read without a null check, so a plug-in in the standard list has to bring a
    // command group whose short name equals its own.
    EXPECT_EQ(plugin.group->short_name, plugin.name);
  });
  // Compared in order, so adding, removing or moving a standard plug-in means changing this list
  // as well.
  EXPECT_EQ(names, (std::vector<std::string>{"opener", "dialog", "fs", "video", "project",
                                             "subtitles", "fonts", "path", "event", "window",
                                             "webview", "app", "resources", "image", "menu"}));
}

TEST(CommandGroups, EveryGrantedCommandOfARegisteredGroupIsHandled) {
  // A granted command either runs or says plainly that this host does not carry it out; only
  // the groups a run never registers (the tray) answer "not found".
  const CommandTable table(standard_plugins());
  for (const auto& [name, entries] : compiled_permission_tables().grant().allowed) {
    // Splits a granted name such as "plugin:fs|stat" into the group "fs" and the command "stat",
    // the two parts the table is searched by.
    const auto parts = split_command_name(name);
    ASSERT_TRUE(parts) << name;
    const CommandEntry* entry = table.find(parts->group, parts->command);
    if (parts->group == "tray") {
      EXPECT_EQ(entry, nullptr) << name;
      continue;
    }
    // Stops here when the entry is missing, because the next line reads through the pointer.
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_TRUE(entry->served()) << name;
  }
}

TEST_F(CommandsTest, GrantedEntriesAndDialogPicksDecideTogether) {
  // The grant lets the fs group into Pictures but not its private folder, and one command's own
  // scope keeps it out of raw/; the dialogs picked a file in private/ and one elsewhere.
  Admission admission;
  admission.group_scope.allow = {{"path", "$HOME/Pictures/**"}};
  admission.group_scope.deny = {{"path", "$HOME/Pictures/private/**"}};
  // The first list, the allow list, is empty: the command's own scope admits nothing by itself and
  // only takes raw/ away from what the group allows.
  admission.command_scopes = {ScopeLists{{}, {{"path", "$HOME/Pictures/raw/*"}}}};
  // All six files are written, so a refusal below cannot stem from a missing file.
  for (const char* name : {"Pictures/a.png", "Pictures/sub/deep.png", "Pictures/private/picked.png",
                           "Pictures/raw/x.png", "Elsewhere/picked.png", "Elsewhere/other.png"})
    write(name, "x");
  file_scope_.allow_file(root_ + "/Pictures/private/picked.png");
  file_scope_.allow_file(root_ + "/Elsewhere/picked.png");
  // Words the errors of the file system itself. The refusals below must read "forbidden path"
  // instead, which shows that the scopes decided and not a failed lookup.
  const PathFailure failure = [](const std::string& path, int) { return "failed: " + path; };
  // The private picture meets all three rules at once: the group allows Pictures, the group denies
  // private/, and a dialog returned the file. The deny wins. The picked file in Elsewhere matches
  // no entry, so the pick alone admits it, while its neighbour has neither.
  const std::pair<const char*, bool> cases[] = {
      {"Pictures/a.png", true},
      {"Pictures/sub/deep.png", true},
      {"Pictures/private/picked.png", false},  // a deny beats a dialog pick
      {"Pictures/raw/x.png", false},           // so does the command's own deny
      {"Elsewhere/picked.png", true},          // picked, and no entry denies it
      {"Elsewhere/other.png", false},
  };
  for (const auto& [relative, admitted] : cases) {
    const std::string path = root_ + "/" + relative;
    auto checked =
        resolve_checked(path, PathUse::Write, admission, file_scope_, variables_, failure);
    EXPECT_EQ(checked.ok(), admitted) << relative;
    if (!admitted) {
      EXPECT_EQ(checked.error(), "forbidden path: " + path);
    }
  }
}

TEST_F(CommandsTest, FolderPicksAdmitTheirEntriesOrTheirWholeTree) {
  struct Case {
    const char* folder;
    bool recursive;
    bool deep;  // whether a file one folder further down is admitted
  };
  // The two rows use separate folders, so what the first pick added to the scope cannot admit
  // files of the second.
  for (const Case& c : {Case{"Flat", false, false}, Case{"Tree", true, true}}) {
    const std::string folder = root_ + "/" + c.folder;
    write(std::string(c.folder) + "/top.png", "x");
    write(std::string(c.folder) + "/day1/deep.png", "x");
    services_.answers.push_back(std::vector<std::string>{folder});
    CommandReply picked = send("plugin:dialog|open",
                               {{"options", {{"directory", true}, {"recursive", c.recursive}}}});
    ASSERT_TRUE(picked.ok) << picked.value;
    EXPECT_EQ(picked.value, folder);
    EXPECT_TRUE(send("plugin:fs|stat", {{"path", folder + "/top.png"}}).ok) << c.folder;
    CommandReply deep = send("plugin:fs|stat", {{"path", folder + "/day1/deep.png"}});
    // Flat/top.png is admitted but Flat/day1/deep.png is not, whereas the recursive pick of Tree
    // admits both of its files.
    EXPECT_EQ(deep.ok, c.deep) << c.folder << " " << deep.value;
  }
}

}  // namespace
}  // namespace quorvex::testing_support

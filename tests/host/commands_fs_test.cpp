// The whole-file write and the streaming write.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "commands_fixture.h"

namespace quorvex::testing_support {
namespace {

namespace fs = std::filesystem;

// Sends `write_file` the way a page does: the content is the body, while path and options travel
// as headers. The other helpers look at what reached the disk, including permission bits and
// leftovers.
class WriteFileTest : public CommandsTest {
 protected:
  // A write_file of `body` to `path` (allowed as if a save dialog returned it).
  CommandReply write_file(const std::string& path, const std::string& body,
                          std::optional<std::string> options = "undefined", bool raw = true) {
    // Allowed on every call, so that a failure seen through this helper comes from the write and
    // not from the scope. Tests of the scope itself build their calls by hand.
    file_scope_.allow_file(path);
    std::vector<Header> headers{{"path", percent_encode(path)}};
    // Passing `nullopt` leaves the header out altogether, which is different from the default text
    // `undefined`.
    if (options) headers.push_back({"options", *options});
    CommandCall call = bytes_call("plugin:fs|write_file", body, std::move(headers));
    // With `raw` false the same bytes are taken as JSON text instead of file content.
    call.raw_body = raw;
    return send(std::move(call));
  }
  static std::string percent_encode(const std::string& s) {
    std::string out;
    // The unsigned type matters: `isalnum` is undefined for negative values, and a negative char
    // would print as more than two hex digits. The letter é becomes `%C3%A9`.
    for (unsigned char c : s) {
      if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_') {
        out += static_cast<char>(c);
      } else {
        // Room for the percent sign, two digits and the terminating NUL.
        char buf[4];
        std::snprintf(buf, sizeof buf, "%%%02X", c);
        out += buf;
      }
    }
    return out;
  }
  static unsigned mode_of(const std::string& path) {
    struct stat st;
    ::stat(path.c_str(), &st);
    // Keeps the set-user-id, set-group-id and sticky bits besides the nine permission bits, so a
    // test can see whether they were set.
    return st.st_mode & 07777;
  }
  // Everything in the folder but the named files: no temporary file may stay behind.
  std::vector<std::string> others_in_root(std::initializer_list<std::string> expected) {
    std::vector<std::string> extra;
    for (const auto& entry : fs::directory_iterator(root_)) {
      const std::string name = entry.path().filename();
      if (std::find(expected.begin(), expected.end(), name) == expected.end())
        extra.push_back(name);
    }
    return extra;
  }
  static unsigned umask_now() {
    // The mask can only be read by setting it, so the second call puts the old value back. It
    // belongs to the whole process: a file created between the two calls would get no masking.
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
  }
};

TEST_F(WriteFileTest, DefaultsFromANonJsonOptionsHeader) {
  const std::string path = root_ + "/new file é.png";
  CommandReply reply = write_file(path, "PNGDATA");
  ASSERT_TRUE(reply.ok) << reply.value;
  EXPECT_TRUE(reply.value.is_null());
  EXPECT_EQ(read(path), "PNGDATA");
  // The usual mode of a new file: with a umask of 022 this is 0644.
  EXPECT_EQ(mode_of(path), 0666u & ~umask_now());
  // Replacing: the length becomes the new length, whatever the old one was.
  ASSERT_TRUE(write_file(path, "AB", "{not json").ok);
  // Had the old length stayed, the file would now hold `ABGDATA`.
  EXPECT_EQ(read(path), "AB");
  ASSERT_TRUE(
      write_file(path, "CD", "{\"append\":true}\n").ok);  // a newline: not the header's form
  // The newline makes the header count as no options at all. Had `append` been honoured, the file
  // would hold `ABCD`.
  EXPECT_EQ(read(path), "CD");
  EXPECT_EQ(others_in_root({"new file é.png"}), std::vector<std::string>{});
}

TEST_F(WriteFileTest, SettingsFromTheOptionsHeader) {
  const std::string path = write("log.txt", "one");
  ASSERT_TRUE(write_file(path, "two", R"({"append":true})").ok);
  EXPECT_EQ(read(path), "onetwo");

  // `createNew` demands that the file does not exist yet, so the call fails and the content stays
  // as it was.
  CommandReply exists = write_file(path, "three", R"({"createNew":true})");
  EXPECT_EQ(error_of(exists),
            "failed to open file at path: " + path + " with error: File exists (os error 17)");
  EXPECT_EQ(read(path), "onetwo");

  const std::string missing = root_ + "/missing.txt";
  EXPECT_EQ(error_of(write_file(missing, "x", R"({"create":false})")),
            "failed to open file at path: " + missing +
                " with error: No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(missing));

  const std::string secret = root_ + "/secret.txt";
  // JSON has no octal numbers: 384 is 0600.
  ASSERT_TRUE(write_file(secret, "s", R"({"mode":384,"createNew":true})").ok);
  EXPECT_EQ(mode_of(secret), 0600u);
  // Set-user-id and friends never come from the page.
  const std::string exe = root_ + "/exe";
  // 3583 is 06777, that is, all nine permission bits plus set-user-id and set-group-id. The check
  // below wants those special bits gone and leaves the others open.
  ASSERT_TRUE(write_file(exe, "s", R"({"mode":3583})").ok);
  EXPECT_EQ(mode_of(exe) & 07000, 0u);

  // Options that are JSON but have a field of the wrong type are an error, whereas text that is
  // not JSON falls back to the defaults.
  EXPECT_EQ(error_of(write_file(path, "x", R"({"append":"yes"})")),
            "invalid args `options` for command `write_file`: field `append`: expected a boolean, "
            "found string");
}

TEST_F(WriteFileTest, ReplacingKeepsPermissionBitsAndWritesThroughLinks) {
  const std::string target = write("real.txt", "old");
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(write_file(target, "new").ok);
  // The 0640 set above has to survive. A replacement file with default bits would show 0644 under
  // a umask of 022.
  EXPECT_EQ(mode_of(target), 0640u);

  fs::create_symlink("real.txt", root_ + "/link.txt");
  // The helper allows just the path it is given, which is the link; the file behind the link has
  // to be in the scope as well.
  file_scope_.allow_file(target);
  ASSERT_TRUE(write_file(root_ + "/link.txt", "via link").ok);
  // Renaming a new file over the link would leave a regular file here and the old content in
  // `real.txt`.
  EXPECT_TRUE(fs::is_symlink(root_ + "/link.txt"));
  EXPECT_EQ(read(target), "via link");
}

TEST_F(WriteFileTest, JsonBodies) {
  const std::string path = root_ + "/bytes.bin";
  ASSERT_TRUE(write_file(path, "[256, -1, 1.5, 7]", "undefined", /*raw=*/false).ok);
  // Four items yield two bytes: the 7 arrives as it is, and the three that are not byte values
  // leave a single 0 between them instead of failing the call. The length is given because the
  // literal starts with a NUL.
  EXPECT_EQ(read(path), std::string("\0\7", 2));
  // An empty array is a valid body and empties the file, unlike the empty body text refused in the
  // next test.
  ASSERT_TRUE(write_file(path, "[]", "undefined", false).ok);
  EXPECT_EQ(read(path), "");
}

TEST_F(WriteFileTest, ARefusedBodyChangesNothing) {
  const std::string path = write("keep.txt", "precious");
  for (const char* body : {R"({"data":[1,2]})", "\"text\"", "not json", ""}) {
    EXPECT_EQ(error_of(write_file(path, body, "undefined", false)), "unexpected invoke body")
        << body;
    EXPECT_EQ(read(path), "precious");
  }
  const std::string fresh = root_ + "/fresh.txt";
  EXPECT_EQ(error_of(write_file(fresh, "{}", "undefined", false)), "unexpected invoke body");
  // The body is refused before the file is created, so not even an empty file appears.
  EXPECT_FALSE(fs::exists(fresh));
}

TEST_F(WriteFileTest, AFailedWriteLeavesTheOldFileWhole) {
  const std::string path = write("big.txt", "the old content");
  file_scope_.allow_file(path);
  // Over the file-size limit the write fails with EFBIG instead of killing the process.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  rlimit old_limit{};
  getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit small = old_limit;
  // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again without privileges. The 100000 bytes written below go well past 4096.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  CommandReply reply = write_file(path, std::string(100000, 'x'));
  // The limit and the signal handling apply to the whole process, so both are restored before any
  // check can write output or end the test.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  sigaction(SIGXFSZ, &previous, nullptr);

  EXPECT_EQ(error_of(reply), "failed to write bytes to file at path: " + path +
                                 " with error: File too large (os error 27)");
  // The failure comes partway through the data, so the old text survives only if the new bytes
  // were not written over it. The next check makes sure that the partial copy is gone too.
  EXPECT_EQ(read(path), "the old content");
  EXPECT_EQ(others_in_root({"big.txt"}), std::vector<std::string>{});
}

TEST_F(WriteFileTest, PathHeaderChecks) {
  CommandCall no_path = bytes_call("plugin:fs|write_file", "x", {{"options", "undefined"}});
  EXPECT_EQ(error_of(send(no_path)), "missing file path");
  // The byte FF never occurs in valid UTF-8, so the path fails right after decoding.
  CommandCall bad = bytes_call("plugin:fs|write_file", "x", {{"path", "%2Ftmp%2F%FF.png"}});
  EXPECT_EQ(error_of(send(bad)), "path is not a valid UTF-8");
  const std::string elsewhere = root_ + "/not-picked.txt";
  CommandCall forbidden =
      bytes_call("plugin:fs|write_file", "x", {{"path", percent_encode(elsewhere)}});
  EXPECT_EQ(error_of(send(forbidden)), "forbidden path: " + elsewhere);
  EXPECT_FALSE(fs::exists(elsewhere));
  // Decodes to `/tmp/../x`. That path was never allowed either, yet the reply speaks of traversal,
  // so this check comes before the scope check.
  CommandCall traversal = bytes_call("plugin:fs|write_file", "x", {{"path", "%2Ftmp%2F..%2Fx"}});
  EXPECT_EQ(error_of(send(traversal)),
            "cannot traverse directory, rewrite the path without the use of `../`");
}

TEST_F(WriteFileTest, StreamingWrite) {
  const std::string path = root_ + "/stream.bin";
  file_scope_.allow_file(path);
  CommandReply opened =
      send("plugin:fs|open",
           {{"path", path}, {"options", {{"read", false}, {"create", true}, {"write", true}}}});
  ASSERT_TRUE(opened.ok) << opened.value;
  ASSERT_TRUE(opened.value.is_number_unsigned());
  const auto rid = opened.value.get<std::uint64_t>();
  // The reply is the number of bytes written by this call, not the length of the file so far: 3
  // here and 1 for the next.
  EXPECT_EQ(send("plugin:fs|write", {{"rid", rid}, {"data", {1, 2, 3}}}).value, 3);
  EXPECT_EQ(send("plugin:fs|write", {{"rid", rid}, {"data", {255}}}).value, 1);
  // Another web view cannot use this view's number.
  CommandCall foreign = json_call("plugin:fs|write", {{"rid", rid}, {"data", {9}}});
  // The window label stays `main`, so the command itself is still permitted and the refusal comes
  // from looking up the number. Its text is the same as for a closed number.
  foreign.webview_label = "elsewhere";
  EXPECT_EQ(error_of(send(foreign)), "The resource id " + std::to_string(rid) + " is invalid.");
  EXPECT_TRUE(send("plugin:resources|close", {{"rid", rid}}).value.is_null());
  // The bytes of both writes in order; the 9 sent from the other web view is absent.
  EXPECT_EQ(read(path), std::string("\1\2\3\xff"));
  EXPECT_EQ(error_of(send("plugin:fs|write", {{"rid", rid}, {"data", {4}}})),
            "The resource id " + std::to_string(rid) + " is invalid.");
  // Closing gives the number up, so a second close fails just as a late write does.
  EXPECT_EQ(error_of(send("plugin:resources|close", {{"rid", rid}})),
            "The resource id " + std::to_string(rid) + " is invalid.");
  // Opening is path-checked like every fs command.
  EXPECT_EQ(
      error_of(send("plugin:fs|open", {{"path", root_ + "/x"}, {"options", {{"write", true}}}})),
      "forbidden path: " + root_ + "/x");
}

}  // namespace
}  // namespace quorvex::testing_support

// The whole-file write and the streaming write.
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "child_process.h"
#include "commands_fixture.h"
#include "media/media_urls.h"
#include "support/percent.h"

namespace quorvex::testing_support {
namespace {

namespace fs = std::filesystem;

// Fixture for the commands that write files. Two scopes decide what a test may touch: file_scope_
// judges the fs commands and media_scope_ judges media reads, so a test that uses both must admit
// its folder in both. write_file admits its path before it sends, while write_unpicked sends the
// path as it is; a test that expects "forbidden path" has to use the second or build the call
// itself.
class WriteFileTest : public CommandsTest {
 protected:
  // A write_file of `body` to `path` (allowed as if a save dialog returned it).
  CommandReply write_file(const std::string& path, const std::string& body,
                          std::optional<std::string> options = "undefined", bool raw = true) {
    // The grant outlives this call: file_scope_ keeps it for the rest of the test, so later
    // commands on the same path are admitted too.
    file_scope_.allow_file(path);
    // The body carries the file's bytes, so path and settings travel as headers, the path
    // percent-encoded. With no options value the header is left out; the default "undefined" is
    // sent as plain text that is not JSON.
    std::vector<Header> headers{{"path", percent_encode(path)}};
    if (options) headers.push_back({"options", *options});
    CommandCall call = bytes_call("plugin:fs|write_file", body, std::move(headers));
    // With raw false the body is taken as JSON text, and the bytes come from an array of numbers
    // in it.
    call.raw_body = raw;
    return send(std::move(call));
  }
  // A write_file to a path that the scope is left to judge.
  CommandReply write_unpicked(const std::string& path, const std::string& body) {
    return send(bytes_call("plugin:fs|write_file", body, {{"path", percent_encode(path)}}));
  }
  // Calls the media responder directly instead of sending a command, so what file_scope_ admits
  // has no say in the status that comes back.
  Response media_get(const std::string& path) {
    Request request;
    request.url = "asset://localhost/" + percent_encode_component(path);
    return respond_media_request(request, &media_scope_);
  }
  // The names in a folder, sorted.
  static std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.push_back(entry.path().filename());
    // A directory iterator gives names in no fixed order; sorting lets tests compare the result
    // with a literal list.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Keeps ASCII letters and digits and the characters / . - _, and writes each other byte as % and
  // two hex digits. It works on bytes, not letters: "é" in UTF-8 is C3 A9 and becomes %C3%A9, and
  // a space becomes %20.
  static std::string percent_encode(const std::string& s) {
    std::string out;
    // The bytes must be unsigned: std::isalnum is undefined for negative values, and a negative
    // char would print as more than two hex digits.
    for (unsigned char c : s) {
      if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_') {
        out += static_cast<char>(c);
      } else {
        // Room for the percent sign, two digits and the closing null.
        char buf[4];
        std::snprintf(buf, sizeof buf, "%%%02X", c);
        out += buf;
      }
    }
    return out;
  }
  // Follows links, so for a symbolic link this is the mode of its target. The mask 07777 drops the
  // file type but keeps the set-user-id, set-group-id and sticky bits beside the permissions. The
  // path must exist.
  static unsigned mode_of(const std::string& path) {
    struct stat st;
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
  }
  // Everything in the folder but the named files: no temporary file may stay behind.
  std::vector<std::string> others_in_root(std::initializer_list<std::string> expected) {
    std::vector<std::string> extra;
    for (const auto& entry : fs::directory_iterator(root_)) {
      const std::string name = entry.path().filename();
      // Folders count as well as files, so a test that makes a folder in root_ has to name it in
      // expected.
      if (std::find(expected.begin(), expected.end(), name) == expected.end())
        extra.push_back(name);
    }
    return extra;
  }
  static unsigned umask_now() {
    // The mask can be read here just by setting it, so it is set to 0 and put straight back. It
    // belongs to the whole process: no other thread may create files between the two calls.
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
  }
};

TEST_F(WriteFileTest, DefaultsFromANonJsonOptionsHeader) {
  // The space and the non-ASCII letter make the path differ from its encoded form, so a command
  // that skipped decoding would write to another name.
  const std::string path = root_ + "/new file é.png";
  CommandReply reply = write_file(path, "PNGDATA");
  ASSERT_TRUE(reply.ok) << reply.value;
  EXPECT_TRUE(reply.value.is_null());
  EXPECT_EQ(read(path), "PNGDATA");
  // A new file asks for 0666 and the process mask takes bits away: with a mask of 022 the result
  // is 0644.
  EXPECT_EQ(mode_of(path), 0666u & ~umask_now());
  // Replacing: the length becomes the new length, whatever the old one was.
  ASSERT_TRUE(write_file(path, "AB", "{not json").ok);
  // Two bytes over seven: without cutting the file, the content would now be "ABGDATA".
  EXPECT_EQ(read(path), "AB");
  ASSERT_TRUE(
      write_file(path, "CD", "{\"append\":true}\n").ok);  // a newline: not the header's form
  // Had the header been read as settings, append would have given "ABCD". The default, replacing,
  // applies instead.
  EXPECT_EQ(read(path), "CD");
  EXPECT_EQ(others_in_root({"new file é.png"}), std::vector<std::string>{});
}

TEST_F(WriteFileTest, SettingsFromTheOptionsHeader) {
  const std::string path = write("log.txt", "one");
  // Settings given in JSON change the default: the old three bytes stay and the new three follow
  // them.
  ASSERT_TRUE(write_file(path, "two", R"({"append":true})").ok);
  EXPECT_EQ(read(path), "onetwo");

  // createNew demands that the file does not exist yet. The refusal must come before any cutting,
  // which the unchanged "onetwo" below shows.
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
  // JSON has no octal numbers, so the mode is sent in decimal: 384 is 0600.
  ASSERT_TRUE(write_file(secret, "s", R"({"mode":384,"createNew":true})").ok);
  EXPECT_EQ(mode_of(secret), 0600u);
  // Set-user-id and friends never come from the page.
  const std::string exe = root_ + "/exe";
  // 3583 is octal 06777: all nine permission bits plus set-user-id and set-group-id. The write
  // itself succeeds; just the bits in 07000 must be gone.
  ASSERT_TRUE(write_file(exe, "s", R"({"mode":3583})").ok);
  EXPECT_EQ(mode_of(exe) & 07000, 0u);

  // Valid JSON with a wrongly typed field is an error, unlike a header that cannot be parsed as
  // settings, which falls back to the defaults.
  EXPECT_EQ(error_of(write_file(path, "x", R"({"append":"yes"})")),
            "invalid args `options` for command `write_file`: field `append`: expected a boolean, "
            "found string");
}

TEST_F(WriteFileTest, ReplacingKeepsPermissionBitsAndWritesThroughLinks) {
  const std::string target = write("real.txt", "old");
  // 0640 differs from the 0644 that a new file gets under a mask of 022, so finding it again after
  // the write shows that the old bits were carried over.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(write_file(target, "new").ok);
  EXPECT_EQ(mode_of(target), 0640u);

  fs::create_symlink("real.txt", root_ + "/link.txt");
  // A link is judged by the place it leads to, so the target has to be admitted for the write
  // through the link to pass.
  file_scope_.allow_file(target);
  ASSERT_TRUE(write_file(root_ + "/link.txt", "via link").ok);
  // Renaming a new file over the link's own name would turn the link into a regular file and leave
  // "new" in real.txt. The write has to resolve the link first.
  EXPECT_TRUE(fs::is_symlink(root_ + "/link.txt"));
  EXPECT_EQ(read(target), "via link");
}

TEST_F(WriteFileTest, JsonBodies) {
  const std::string path = root_ + "/bytes.bin";
  // Numbers that do not fit a byte do not make the command refuse the array: four entries go in,
  // the write succeeds, and two bytes, 0 and 7, come out.
  ASSERT_TRUE(write_file(path, "[256, -1, 1.5, 7]", "undefined", /*raw=*/false).ok);
  // The length is given because the text begins with a null byte; built from the literal alone,
  // the string would be empty.
  EXPECT_EQ(read(path), std::string("\0\7", 2));
  // An empty array is a valid body and empties the file. An empty body is not, as the next test
  // shows.
  ASSERT_TRUE(write_file(path, "[]", "undefined", false).ok);
  EXPECT_EQ(read(path), "");
}

TEST_F(WriteFileTest, ARefusedBodyChangesNothing) {
  const std::string path = write("keep.txt", "precious");
  // The whole-file write takes a bare array. An object with a "data" field, which is the form the
  // streaming write uses, is refused like text, broken JSON and nothing at all.
  for (const char* body : {R"({"data":[1,2]})", "\"text\"", "not json", ""}) {
    EXPECT_EQ(error_of(write_file(path, body, "undefined", false)), "unexpected invoke body")
        << body;
    // The body has to be judged before the file is opened for replacing, or the old content would
    // already be cut when the error is found.
    EXPECT_EQ(read(path), "precious");
  }
  const std::string fresh = root_ + "/fresh.txt";
  // The same order seen from the other side: a refused body must not leave an empty new file
  // behind.
  EXPECT_EQ(error_of(write_file(fresh, "{}", "undefined", false)), "unexpected invoke body");
  EXPECT_FALSE(fs::exists(fresh));
}

TEST_F(WriteFileTest, AFailedWriteLeavesTheOldFileWhole) {
  const std::string path = write("big.txt", "the old content");
  file_scope_.allow_file(path);
  // Over the file-size limit the write fails with EFBIG instead of killing the process.
  struct sigaction ignore {
  }, previous{};
  // The default action of SIGXFSZ ends the process. With the signal ignored, the write call
  // returns an error that the command can report.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  rlimit old_limit{};
  getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit small = old_limit;
  // Lowers the soft limit and leaves the hard one as it was, so the process may raise the limit
  // again without privileges.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // 100000 bytes against a limit of 4096: the first part fits and the rest fails, so the write
  // breaks off in the middle and not at the start.
  CommandReply reply = write_file(path, std::string(100000, 'x'));
  // Limit and signal action hold for the whole process, so both are put back before the checks;
  // otherwise they would reach other writes and later tests.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  sigaction(SIGXFSZ, &previous, nullptr);

  EXPECT_EQ(error_of(reply), "failed to write bytes to file at path: " + path +
                                 " with error: File too large (os error 27)");
  EXPECT_EQ(read(path), "the old content");
  // The failed write must also remove whatever temporary file it had begun.
  EXPECT_EQ(others_in_root({"big.txt"}), std::vector<std::string>{});
}

TEST_F(WriteFileTest, PathHeaderChecks) {
  CommandCall no_path = bytes_call("plugin:fs|write_file", "x", {{"options", "undefined"}});
  EXPECT_EQ(error_of(send(no_path)), "missing file path");
  // %FF decodes to a byte that cannot occur in UTF-8, so the path is refused after decoding and
  // before the scope is asked.
  CommandCall bad = bytes_call("plugin:fs|write_file", "x", {{"path", "%2Ftmp%2F%FF.png"}});
  EXPECT_EQ(error_of(send(bad)), "path is not a valid UTF-8");
  const std::string elsewhere = root_ + "/not-picked.txt";
  // Built by hand because write_file would admit the path first.
  CommandCall forbidden =
      bytes_call("plugin:fs|write_file", "x", {{"path", percent_encode(elsewhere)}});
  EXPECT_EQ(error_of(send(forbidden)), "forbidden path: " + elsewhere);
  EXPECT_FALSE(fs::exists(elsewhere));
  // Nothing admitted this path, yet the answer is not "forbidden path": the check for ".." comes
  // before the scope's.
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
  // The reply to open is a number that stands for the open file. The later write and close calls
  // name the file by it and no longer by path.
  const auto rid = opened.value.get<std::uint64_t>();
  EXPECT_EQ(send("plugin:fs|write", {{"rid", rid}, {"data", {1, 2, 3}}}).value, 3);
  // The reply is the count of bytes written. The second write goes on where the first ended, so
  // the file then holds four bytes.
  EXPECT_EQ(send("plugin:fs|write", {{"rid", rid}, {"data", {255}}}).value, 1);
  // Another web view cannot use this view's number.
  CommandCall foreign = json_call("plugin:fs|write", {{"rid", rid}, {"data", {9}}});
  // A number belongs to the web view that opened it. For another view the answer is the same as
  // for a number that does not exist, so it gives nothing away.
  foreign.webview_label = "elsewhere";
  EXPECT_EQ(error_of(send(foreign)), "The resource id " + std::to_string(rid) + " is invalid.");
  EXPECT_TRUE(send("plugin:resources|close", {{"rid", rid}}).value.is_null());
  // Four bytes and no 9: the foreign call was refused before it wrote.
  EXPECT_EQ(read(path), std::string("\1\2\3\xff"));
  // After closing, the number is dead for writing and for closing a second time alike.
  EXPECT_EQ(error_of(send("plugin:fs|write", {{"rid", rid}, {"data", {4}}})),
            "The resource id " + std::to_string(rid) + " is invalid.");
  EXPECT_EQ(error_of(send("plugin:resources|close", {{"rid", rid}})),
            "The resource id " + std::to_string(rid) + " is invalid.");
  // Opening is path-checked like every fs command.
  EXPECT_EQ(
      error_of(send("plugin:fs|open", {{"path", root_ + "/x"}, {"options", {{"write", true}}}})),
      "forbidden path: " + root_ + "/x");
}

TEST_F(WriteFileTest, CustomFlagsCannotChangeWhatIsOpenedOrHow) {
  const std::string kept = write("kept.txt", "KEEP");
  const std::string missing = root_ + "/missing.txt";
  file_scope_.allow_file(kept);
  file_scope_.allow_file(missing);
  struct Case {
    const char* name;
    // Refers to kept or missing above, which both outlive the table.
    const std::string& path;
    Json options;
  };
  // Each asks, through the extra flags alone, for what the settings did not: cutting the file,
  // creating it, making it exclusive, or opening it for writing.
  const Case cases[] = {
      {"truncate", kept, {{"read", true}, {"write", true}, {"customFlags", O_TRUNC}}},
      {"create", missing, {{"read", true}, {"customFlags", O_CREAT}}},
      {"create exclusive",
       missing,
       {{"read", true}, {"write", true}, {"customFlags", O_CREAT | O_EXCL}}},
      {"write", kept, {{"read", true}, {"customFlags", O_WRONLY | O_RDWR | O_APPEND}}},
  };
  for (const auto& c : cases) {
    // Whether an open with such flags succeeds is left open here; the test judges what happened to
    // the files.
    CommandReply opened = send("plugin:fs|open", {{"path", c.path}, {"options", c.options}});
    // Checked right after opening because O_TRUNC would cut the file at that moment, before any
    // write.
    EXPECT_EQ(read(kept), "KEEP") << c.name;
    if (opened.ok) {
      const auto rid = opened.value.get<std::uint64_t>();
      // Opened to read only: a write through it fails and changes nothing.
      if (!c.options.contains("write")) {
        EXPECT_FALSE(send("plugin:fs|write", {{"rid", rid}, {"data", {'X'}}}).ok) << c.name;
      }
      // Closing can complete pending work, so the content is compared once more after it.
      send("plugin:resources|close", {{"rid", rid}});
    }
    EXPECT_EQ(read(kept), "KEEP") << c.name;
    EXPECT_FALSE(fs::exists(missing)) << c.name;
  }
  // Flags that only change how the file is used still pass.
  CommandReply synced =
      send("plugin:fs|open",
           {{"path", kept}, {"options", {{"read", true}, {"customFlags", O_NOATIME}}}});
  // The kernel grants O_NOATIME to the file's owner, and this process made the file, so a refusal
  // could come just from the command.
  EXPECT_TRUE(synced.ok) << synced.value;
}

TEST_F(WriteFileTest, LinksCannotLeadWritesOrReadsOutOfThePickedPaths) {
  write("outside/secret.txt", "SECRET");
  fs::create_directories(root_ + "/pick");
  fs::create_directories(root_ + "/rpick");
  write("rpick/real.txt", "old");
  // A dangling chain out of a picked folder, a folder link inside a recursive pick, and a
  // link that stays inside.
  fs::create_symlink("chain2", root_ + "/pick/chain1");
  // A relative target counts from the folder that holds the link, so chain1 leads to chain2 and
  // then to outside/new.txt, which does not exist. A check that followed one link would stop at
  // pick/chain2, inside the pick, and admit the write.
  fs::create_symlink("../outside/new.txt", root_ + "/pick/chain2");
  fs::create_symlink(root_ + "/outside", root_ + "/rpick/sublink");
  fs::create_symlink("real.txt", root_ + "/rpick/inner");
  for (const char* folder : {"/pick", "/rpick"}) {
    // One side must be a std::string; comparing two char pointers would compare addresses, not
    // text.
    const bool recursive = folder == std::string("/rpick");
    // In the file scope "/pick" admits direct entries and "/rpick" the whole subtree, so the links
    // are tried against both kinds of grant.
    file_scope_.allow_directory(root_ + folder, recursive);
    media_scope_.allow_directory(root_ + folder, true);
  }

  struct Case {
    const char* name;
    std::string path;
    std::function<CommandReply(const std::string&)> run;
  };
  auto write_it = [&](const std::string& p) { return write_unpicked(p, "escaped"); };
  auto open_it = [&](const std::string& p) {
    return send("plugin:fs|open", {{"path", p}, {"options", {{"write", true}, {"create", true}}}});
  };
  auto stat_it = [&](const std::string& p) { return send("plugin:fs|stat", {{"path", p}}); };
  const Case cases[] = {
      {"write through a dangling chain", root_ + "/pick/chain1", write_it},
      {"open through a dangling chain", root_ + "/pick/chain1", open_it},
      {"stat through a dangling chain", root_ + "/pick/chain1", stat_it},
      {"write below a folder link", root_ + "/rpick/sublink/x.txt", write_it},
      {"open below a folder link", root_ + "/rpick/sublink/y.txt", open_it},
      {"stat below a folder link", root_ + "/rpick/sublink/secret.txt", stat_it},
      {"write over a file below a folder link", root_ + "/rpick/sublink/secret.txt", write_it},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The message names the path as it was asked for, not the end that the link leads to.
    EXPECT_EQ(error_of(c.run(c.path)), "forbidden path: " + c.path);
  }
  EXPECT_EQ(media_get(root_ + "/rpick/sublink/secret.txt").status, 403);
  // No new.txt, x.txt or y.txt: the refused calls must not have created their targets on the way.
  EXPECT_EQ(names_in(root_ + "/outside"), std::vector<std::string>{"secret.txt"});
  EXPECT_EQ(read(root_ + "/outside/secret.txt"), "SECRET");

  // A link that stays inside the picks still works, and still writes through to its target.
  ASSERT_TRUE(write_unpicked(root_ + "/rpick/inner", "new").ok);
  EXPECT_EQ(read(root_ + "/rpick/real.txt"), "new");
  // The content went to real.txt while the link stayed a link, as for a file picked by name.
  EXPECT_TRUE(fs::is_symlink(root_ + "/rpick/inner"));
  EXPECT_EQ(media_get(root_ + "/rpick/inner").status, 200);
}

TEST_F(WriteFileTest, APickedLinkKeepsWorkingEvenWhenItDangles) {
  write("outside/target.txt", "old");
  fs::create_symlink(root_ + "/outside/target.txt", root_ + "/chosen.txt");
  // later.png does not exist yet, so this link dangles when it is picked.
  fs::create_symlink(root_ + "/outside/later.png", root_ + "/saved.png");
  // What a dialog adds for a link that the user chose by name.
  file_scope_.allow_file(root_ + "/chosen.txt");
  // The grant has to cover the link's end as it stands now, or the first save through the link,
  // which creates later.png, would be refused.
  file_scope_.allow_file(root_ + "/saved.png");
  ASSERT_TRUE(write_unpicked(root_ + "/chosen.txt", "new").ok);
  EXPECT_EQ(read(root_ + "/outside/target.txt"), "new");
  ASSERT_TRUE(write_unpicked(root_ + "/saved.png", "png").ok);
  EXPECT_EQ(read(root_ + "/outside/later.png"), "png");
  // Pointed elsewhere afterwards, the link is judged by its new end.
  fs::remove(root_ + "/chosen.txt");
  fs::create_symlink(root_ + "/outside/other.txt", root_ + "/chosen.txt");
  // The earlier grant covers target.txt, where the link led when it was picked. The name
  // chosen.txt alone does not carry the grant to other.txt.
  EXPECT_EQ(error_of(write_unpicked(root_ + "/chosen.txt", "x")),
            "forbidden path: " + root_ + "/chosen.txt");
  EXPECT_FALSE(fs::exists(root_ + "/outside/other.txt"));
}

// A helper thread swaps links in a picked folder while writes and media reads run: the link
// "link" between a file inside and a file outside, the folder "dir" with a link to the outside
// folder. Not one byte may be written outside or read from there.
TEST_F(WriteFileTest, LinksSwappedDuringWritesAndReadsNeverReachOutside) {
  const std::string outside = root_ + "/outside";
  write("outside/secret.txt", "SECRET");
  write("outside/photo.png", "SECRET-PHOTO");
  write("pick/inside.txt", "inside");
  write("pick/dir/photo.png", "inside-photo");
  fs::create_symlink("inside.txt", root_ + "/pick/link");
  fs::create_symlink(outside, root_ + "/pick/other");
  file_scope_.allow_directory(root_ + "/pick", true);
  media_scope_.allow_directory(root_ + "/pick", true);

  std::atomic<bool> stop{false};
  std::atomic<long> swaps{0};
  std::thread swapper([&] {
    const std::string link = root_ + "/pick/link", spare = root_ + "/pick/.spare";
    // Each turn builds the new link under a spare name and renames it over "link", so that name
    // exists at every moment and switches in one step. The first turn points it outside, the
    // second back to inside.txt, and so on.
    for (bool out = true; !stop; out = !out) {
      ::unlink(spare.c_str());
      ::symlink(out ? (outside + "/secret.txt").c_str() : "inside.txt", spare.c_str());
      ::rename(spare.c_str(), link.c_str());
      // The real folder and the link to the outside trade names in one step.
      ::renameat2(AT_FDCWD, (root_ + "/pick/dir").c_str(), AT_FDCWD,
                  (root_ + "/pick/other").c_str(), RENAME_EXCHANGE);
      ++swaps;
    }
  });
  int written = 0, served = 0, rounds = 0;
  bool leaked = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < end && !leaked) {
    ++rounds;
    // Adds 1 for a success and 0 for a refusal. Refusals are expected here, whenever the link
    // leads outside at the moment of the check.
    written += write_unpicked(root_ + "/pick/link", "WRITTEN").ok;
    written += write_unpicked(root_ + "/pick/dir/new.txt", "WRITTEN").ok;
    for (const char* name : {"/pick/link", "/pick/dir/photo.png"}) {
      Response r = media_get(root_ + name);
      // A refused read is a correct outcome of the race; the body matters just for reads that were
      // served.
      if (r.status != 200) continue;
      ++served;
      const Bytes body = r.read_body();
      // Both outside files begin with "SECRET" and no inside content does, so one prefix tells
      // them apart. The "leaked ||" keeps an earlier hit.
      leaked = leaked || std::string(body.begin(), body.end()).starts_with("SECRET");
    }
  }
  stop = true;
  // The thread uses locals of this test by reference and a running std::thread must not be
  // destroyed, so it is joined before the checks, which also need the files to hold still.
  swapper.join();
  EXPECT_FALSE(leaked) << "a media read served a file outside the pick";
  EXPECT_EQ(read(outside + "/secret.txt"), "SECRET");
  EXPECT_EQ(read(outside + "/photo.png"), "SECRET-PHOTO");
  EXPECT_EQ(names_in(outside), (std::vector<std::string>{"photo.png", "secret.txt"}));
  // The race ran, and writes and reads inside still went through while it did.
  EXPECT_GT(swaps.load(), 100);
  EXPECT_GT(written, 0);
  EXPECT_GT(served, 0);
  RecordProperty("rounds", rounds);
}

// Ordinary users' files: replaced only where opening them for writing is allowed, keeping
// their owner. As root the writer is another user of a child process; otherwise the cases
// that need a second user are skipped.
TEST_F(WriteFileTest, ProtectedFilesAreNotReplaced) {
  const bool root = ::geteuid() == 0;
  const uid_t writer = root ? kUserB : ::geteuid();
  // Lets the second user pass through root_ to the folders below it.
  ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
  fs::create_directories(root_ + "/own");
  fs::create_directories(root_ + "/shared");
  // Set with chmod because the process mask would take bits from a mode given at creation.
  ASSERT_EQ(::chmod((root_ + "/shared").c_str(), 0777), 0);
  if (root) {
    // The writer can add and rename files in its own folder, so replacing the read-only file by a
    // new one would work there. The refusal has to come from the file's own mode.
    ASSERT_EQ(::chown((root_ + "/own").c_str(), writer, writer), 0);
  }

  struct Case {
    const char* name;
    std::string path;
    uid_t owner;
    mode_t mode;
    bool replaced;
  };
  const Case cases[] = {
      {"the writer's own read-only file", root_ + "/own/readonly.txt", writer, 0444, false},
      {"another user's file in a shared folder", root_ + "/shared/theirs.txt", kUserA, 0644, false},
      {"another user's file that the writer may write", root_ + "/shared/open.txt", kUserA, 0666,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.owner != writer && !root) {
      std::cout << "skipped (needs root to act as two users): " << c.name << "\n";
      continue;
    }
    // write takes a name relative to root_, so the prefix and its slash are cut off.
    write(c.path.substr(root_.size() + 1), "old");
    if (root) {
      ASSERT_EQ(::chown(c.path.c_str(), c.owner, c.owner), 0);
    }
    const gid_t group = root ? c.owner : ::getegid();
    ASSERT_EQ(::chmod(c.path.c_str(), c.mode), 0);
    // The change of user happens in a child, so the test process remains root for the chown of the
    // next case and for clean-up.
    auto error = run_in_child([&] {
      if (root && !become_user(writer)) return std::string("cannot become the writer");
      return error_of(write_file(c.path, "new"));
    });
    ASSERT_TRUE(error);
    struct stat st;
    ASSERT_EQ(::stat(c.path.c_str(), &st), 0);
    // A new file renamed into place would belong to the writer. To keep another user's ownership,
    // the command has to write into the existing file.
    EXPECT_EQ(st.st_uid, c.owner);
    EXPECT_EQ(st.st_gid, group);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    if (c.replaced) {
      // An empty text from error_of stands for success.
      EXPECT_EQ(*error, "");
      EXPECT_EQ(read(c.path), "new");
    } else {
      EXPECT_EQ(*error, "failed to open file at path: " + c.path +
                            " with error: Permission denied (os error 13)");
      EXPECT_EQ(read(c.path), "old");
    }
  }
  for (const char* folder : {"/own", "/shared"}) {
    for (const auto& name : names_in(root_ + folder))
      EXPECT_FALSE(name.starts_with(".quorvex-")) << "a temporary file stayed: " << name;
  }
}

TEST_F(WriteFileTest, EveryNameOfAHardLinkedFileSeesTheNewContent) {
  const std::string path = write("one.txt", "old");
  // Both names now lead to one inode. Renaming a new file over one.txt would leave "old" under
  // two.txt and bring the link count down to 1, so the content has to be written in place.
  ASSERT_EQ(::link(path.c_str(), (root_ + "/two.txt").c_str()), 0);
  if (::geteuid() == 0) {
    // As root the file gets another owner, which the write must keep as well.
    ASSERT_EQ(::chown(path.c_str(), kUserA, kUserA), 0);
  }
  ASSERT_TRUE(write_file(path, "new content").ok);
  EXPECT_EQ(read(root_ + "/two.txt"), "new content");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 2u);
  if (::geteuid() == 0) {
    EXPECT_EQ(st.st_uid, kUserA);
  }
}

// A folder that takes no temporary file leaves only the write in place; on a full disk that
// write must be refused before it cuts the old content. Needs root for a small file system of
// its own (a mount namespace) and for a second user.
TEST_F(WriteFileTest, AnInPlaceWriteOnAFullDiskKeepsTheOldContent) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
  const std::string disk = root_ + "/disk";
  fs::create_directories(disk);
  ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
  // The mount namespace and the change of user stay confined to the child and end with it.
  auto outcome = run_in_child([&]() -> std::string {
    // The new namespace may still share mounts with the old one, so the tree is made private
    // before the small disk is mounted; otherwise the mount could show up outside.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k,mode=0755") != 0)
      return "skip";
    // The writer's own file in a folder that only root may add to.
    const std::string path = disk + "/kept.txt";
    // The disk's root has mode 0755 and belongs to root, so user B can write to this file but
    // cannot create a temporary one beside it.
    std::ofstream(path) << std::string(4096, 'o');
    if (::chown(path.c_str(), kUserB, kUserB) != 0) return "chown failed";
    // Fill the disk.
    {
      std::ofstream filler(disk + "/filler", std::ios::binary);
      const std::string block(4096, 'f');
      // Runs until the stream fails because no block is left. The braces around it close the
      // filler before the write under test.
      while (filler.write(block.data(), block.size())) {
      }
    }
    if (!become_user(kUserB)) return "cannot become the writer";
    // 64 KiB needs sixteen blocks of 4096 bytes while the old content fills one, so the full disk
    // cannot take it.
    std::string out = error_of(write_file(path, std::string(64 * 1024, 'n')));
    // The child hands back one string, so the error and the content after it are joined with a
    // bar.
    return out + "|" + read(path);
  });
  ASSERT_TRUE(outcome);
  if (*outcome == "skip") GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(*outcome, "failed to write bytes to file at path: " + disk +
                          "/kept.txt with error: No space left on device (os error 28)|" +
                          std::string(4096, 'o'));
}

TEST_F(WriteFileTest, AFifoIsRefusedAtOnce) {
  const std::string fifo = root_ + "/pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  file_scope_.allow_directory(root_, false);
  const std::string refusal = "failed to open file at path: " + fifo +
                              " with error: the path names a FIFO, not a regular file";
  // In a child that is killed after a few seconds: a write that blocks would fail the test
  // instead of holding it forever.
  auto errors = run_in_child(
      [&] {
        std::string out;
        // Three calls in each of three rounds and the append below make ten refusals, the number
        // that the expected text repeats.
        for (int i = 0; i < 3; ++i) {
          out += error_of(write_unpicked(fifo, "x")) + "\n";
          out +=
              error_of(send("plugin:fs|open", {{"path", fifo}, {"options", {{"write", true}}}})) +
              "\n";
          out +=
              error_of(send("plugin:fs|open",
                            {{"path", fifo},
                             {"options", {{"write", true}, {"append", true}, {"create", true}}}})) +
              "\n";
        }
        out += error_of(write_file(fifo, "x", R"({"append":true})")) + "\n";
        return out;
      },
      5);
  ASSERT_TRUE(errors) << "a write to a FIFO blocked";
  std::string expected;
  for (int i = 0; i < 10; ++i) expected += refusal + "\n";
  EXPECT_EQ(*errors, expected);
}

TEST_F(WriteFileTest, APageHoldsABoundedNumberOfFiles) {
  file_scope_.allow_directory(root_, false);
  // Opens the file numbered i for the given web view and creates it if absent. The view matters
  // because the places are counted for each one.
  auto open = [&](int i, const char* view = "main") {
    CommandCall call =
        json_call("plugin:fs|open", {{"path", root_ + "/f" + std::to_string(i)},
                                     {"options", {{"write", true}, {"create", true}}}});
    call.webview_label = view;
    return send(std::move(call));
  };
  std::vector<std::uint64_t> rids;
  for (std::size_t i = 0; i < kMaxHeldFiles; ++i) {
    CommandReply reply = open(static_cast<int>(i));
    ASSERT_TRUE(reply.ok) << i << ": " << reply.value;
    rids.push_back(reply.value.get<std::uint64_t>());
  }
  // The number lies far above those used in the loop, so f1000 would be a new file and its absence
  // afterwards means something.
  EXPECT_EQ(error_of(open(1000)),
            "too many files held open by this page (at most 256): close one first");
  EXPECT_FALSE(fs::exists(root_ + "/f1000")) << "refused before anything is created";
  // Another page has places of its own; closing one gives this page its place back.
  EXPECT_TRUE(open(1001, "other").ok);
  ASSERT_TRUE(send("plugin:resources|close", {{"rid", rids.back()}}).ok);
  // Closing freed one place: 1002 takes it, and 1003 is over the limit again.
  EXPECT_TRUE(open(1002).ok);
  EXPECT_FALSE(open(1003).ok);
}

}  // namespace
}  // namespace quorvex::testing_support

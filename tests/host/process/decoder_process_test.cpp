// The decoder helper as the host runs it: in bubblewrap's sandbox and in the fallback without
// it, each test on both (the sandbox's cases are skipped where the system cannot create one).
#include "process/decoder_process.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <thread>

#include "support/fd_io.h"

namespace quorvex {
namespace {

// A file that cannot be opened gives an empty string. find_descendant relies on this, as a process
// may end between the listing of /proc and the read.
std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The process named `comm` among the descendants of `root`.
pid_t find_descendant(pid_t root, const std::string& comm) {
  // Keyed by parent, since /proc names the parent of a process but the walk below goes from parent
  // to children.
  std::multimap<pid_t, pid_t> children;
  std::map<pid_t, std::string> names;
  DIR* proc = ::opendir("/proc");
  while (dirent* entry = ::readdir(proc)) {
    const pid_t pid = std::atoi(entry->d_name);
    // atoi gives 0 for entries that are no process, such as "self" or "meminfo".
    if (pid <= 0) continue;
    const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    // The name stands in parentheses and may itself hold spaces or parentheses, so it runs from
    // the first '(' to the last ')'. In "812 (a) b) S 1 ..." the name is "a) b", the state S and
    // the parent 1.
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    names[pid] = stat.substr(open + 1, close - open - 1);
    std::istringstream rest(stat.substr(close + 2));
    char state;
    pid_t parent;
    rest >> state >> parent;
    children.emplace(parent, pid);
  }
  ::closedir(proc);
  std::vector<pid_t> queue{root};
  while (!queue.empty()) {
    const pid_t pid = queue.back();
    queue.pop_back();
    // The root is left out even when its name matches, which is why start() has a case of its own
    // for the fallback.
    if (pid != root && names[pid] == comm) return pid;
    auto [from, to] = children.equal_range(pid);
    for (auto it = from; it != to; ++it) queue.push_back(it->second);
  }
  return -1;
}

// The colon is part of the match, so that "Seccomp" does not also find "Seccomp_filters". Gives an
// empty string when the process or the line is gone.
std::string status_line(pid_t pid, const std::string& key) {
  std::istringstream in(read_text("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + ":", 0) == 0) return line;
  return "";
}

// The link reads like "net:[4026531840]", and two processes in the same namespace get the same
// text. readlink adds no terminator, so the length comes from its result.
std::string namespace_of(pid_t pid, const char* name) {
  char target[128] = {};
  const std::string link = "/proc/" + std::to_string(pid) + "/ns/" + name;
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "";
}

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The held helper: a run whose ready message has come, waited on by a thread of its own.
struct Running {
  std::unique_ptr<DecoderProcess> process;
  // Declared after process and therefore destroyed before it: the future of std::async waits in
  // its destructor for the thread, which still uses the process.
  std::future<DecoderOutcome> outcome;
  // The pid as the host sees it, so it serves for /proc and kill() even when the helper has a pid
  // namespace of its own. Stays -1 if the helper was not found.
  pid_t helper = -1;
};

class DecoderProcessTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    setup_.helper = QUORVEX_DECODER_PATH;
    if (GetParam()) {
      setup_.bwrap = "/usr/bin/bwrap";
      const Confinement confinement = check_confinement(setup_);
      if (!confinement.namespaces)
        GTEST_SKIP() << "no bubblewrap sandbox here: " << confinement.reason;
    }
  }

  // Starts the job and returns once the helper said it is confined.
  Running start(const DecoderJob& job) {
    Running run;
    auto started = DecoderProcess::start(job, setup_, GetParam());
    EXPECT_TRUE(started) << (started ? "" : started.error());
    // The run goes back with helper at -1, which the tests that inspect or signal the helper
    // assert on first.
    if (!started) return run;
    run.process = std::move(*started);
    // Shared with the thread, because start() may return and drop its own reference while
    // set_value() is still finishing over there.
    auto ready = std::make_shared<std::promise<void>>();
    DecoderProcess* process = run.process.get();
    // Takes the plain pointer, not the run: run is handed back to the caller, while the process
    // stays where it is on the heap.
    run.outcome = std::async(std::launch::async, [process, ready] {
      bool told = false;
      auto outcome = process->wait([&](const DecoderMessage& m) {
        // A promise can be set once; a second set_value() would throw.
        if (!told && std::holds_alternative<ReadyMessage>(m)) {
          told = true;
          ready->set_value();
        }
      });
      // The run ended without a ready message. Without this, start() would wait forever for a
      // helper that is already gone.
      if (!told) ready->set_value();
      return outcome;
    });
    ready->get_future().wait();
    // Looked up only after the ready message, when the helper surely runs under its own name. The
    // kernel keeps 15 characters of a process name and "quorvex-decoder" has exactly 15; a longer
    // name would be cut and not match.
    run.helper = find_descendant(run.process->pid(), "quorvex-decoder");
    // Without bubblewrap in between, the process started is the helper itself.
    if (!GetParam() && run.helper < 0) run.helper = run.process->pid();
    return run;
  }

  DecoderSetup setup_;
};

TEST_P(DecoderProcessTest, IsConfinedAndRefusesWhatAHostileDecoderWouldTry) {
  // The user's secret, a loopback listener, and a file the sandbox must not create.
  char home[] = "/tmp/quorvex-probe-XXXXXX";
  ASSERT_TRUE(::mkdtemp(home));
  const std::string secret = std::string(home) + "/secret";
  std::ofstream(secret) << "the user's data";
  const std::string created = std::string(home) + "/x";
  // Non-blocking, so that accept() at the end returns at once when nobody connected. The port
  // stays 0 in the address, which lets the kernel choose a free one; getsockname() then tells
  // which.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

  // The probe reads its plan from this pipe. As long as nothing is written, the helper is held
  // after its ready message and can be looked at through /proc.
  int plan[2];
  ASSERT_EQ(::pipe2(plan, O_CLOEXEC), 0);
  DecoderJob job;
  job.kind = "probe";
  job.fds = {plan[0]};
  job.wall_limit = std::chrono::minutes(4);
  // Descriptors of the host's own, even one not marked close-on-exec, must not reach it.
  const int stray = ::open("/dev/null", O_RDONLY);
  Running run = start(job);
  ::close(plan[0]);
  ASSERT_GT(run.helper, 0);
  ::close(stray);

  // 1. What /proc shows of the helper while it waits for its plan.
  const pid_t helper = run.helper;
  EXPECT_EQ(status_line(helper, "NoNewPrivs"), "NoNewPrivs:\t1");
  // 2 is the kernel's number for filter mode.
  EXPECT_EQ(status_line(helper, "Seccomp"), "Seccomp:\t2");
  std::cout << status_line(helper, "NoNewPrivs") << " / " << status_line(helper, "Seccomp") << "\n";
  for (const char* ns : {"mnt", "user", "pid", "net", "ipc"}) {
    const std::string theirs = namespace_of(helper, ns), ours = namespace_of(::getpid(), ns);
    std::cout << ns << ": helper " << theirs << ", host " << ours << "\n";
    // The fallback promises no namespaces, so there the values are printed and not compared.
    if (GetParam()) {
      EXPECT_NE(theirs, ours) << ns;
    }
  }

  // 2. The plan: each attempt must be refused.
  const std::string lines = "descriptors all\nopen " + secret + "\ncreate " + created +
                            "\ncreate /tmp/x\nconnect " + std::to_string(ntohs(address.sin_port)) +
                            "\nexec /bin/sh\nkill " + std::to_string(::getpid()) + "\n";
  // The closing of the writing end that follows gives the helper its end of file and so the end of
  // the plan.
  ASSERT_EQ(write_all(plan[1], reinterpret_cast<const std::uint8_t*>(lines.data()), lines.size()),
            0);
  ::close(plan[1]);
  const DecoderOutcome outcome = run.outcome.get();
  EXPECT_TRUE(outcome.succeeded()) << outcome.fault;
  // One note for each of the seven lines of the plan.
  ASSERT_EQ(outcome.notes.size(), 7u);
  // Standard input, output and error, the message pipe, the plan, and its own /proc/self/status
  // (opened before the filter for its peak memory): nothing else.
  EXPECT_EQ(outcome.notes[0], "descriptors all: 0 1 2 3 4 5");
  // Starts at 1, since the first note is the list of descriptors and not an attempt.
  for (std::size_t i = 1; i < outcome.notes.size(); ++i) {
    const std::string& note = outcome.notes[i];
    std::cout << note << "\n";
    EXPECT_NE(note.find(": refused ("), std::string::npos) << note;
  }
  struct stat status {};
  // Checked from the host's side too, without relying on the helper's own notes: the file is not
  // there, and no connection waits on the listener.
  EXPECT_NE(::stat(created.c_str(), &status), 0);
  EXPECT_EQ(::accept(listener, nullptr, nullptr), -1);
  ::close(listener);
  ::unlink(secret.c_str());
  ::rmdir(home);
}

TEST_P(DecoderProcessTest, ConvertsAPictureIntoTheHostsDescriptor) {
  const std::string fixture = std::string(QUORVEX_TEST_FIXTURES) + "/picture_800x600.heic";
  UniqueFd input(::open(fixture.c_str(), O_RDONLY | O_CLOEXEC));
  UniqueFd output(::memfd_create("out", MFD_CLOEXEC));
  DecoderJob job;
  job.kind = "picture";
  // The order matters: the input first, the output second.
  job.fds = {input.get(), output.get()};
  Running run = start(job);
  const DecoderOutcome outcome = run.outcome.get();
  ASSERT_TRUE(outcome.succeeded()) << outcome.fault;
  ASSERT_TRUE(outcome.ready);
  EXPECT_EQ(outcome.ready->seccomp_mode, 2);
  EXPECT_EQ(outcome.done->width, 800u);
  EXPECT_EQ(outcome.done->height, 600u);
  struct stat status {};
  ::fstat(output.get(), &status);
  EXPECT_EQ(static_cast<std::uint64_t>(status.st_size), outcome.done->bytes);
  std::uint8_t head[8] = {};
  // Reads from offset 0, wherever writing has left the file's position. The first byte of a PNG
  // signature is 0x89 and the letters follow it, hence the + 1 below.
  ASSERT_EQ(::pread(output.get(), head, 8, 0), 8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(head) + 1, 3), "PNG");
}

TEST_P(DecoderProcessTest, ARefusedPictureDeclaringAHugeSizeCostsLittleMemory) {
  // The fixture with every declared size (ispe) raised to 30000 × 30000.
  Bytes file = read_file(std::string(QUORVEX_TEST_FIXTURES) + "/picture_800x600.heic");
  int patched = 0;
  // i stands at the box's type. Four bytes of type and four of version and flags come before the
  // width at i + 8 and the height at i + 12, both big-endian: 0x00007530 is 30000. The bound keeps
  // the last write, at i + 15, inside the file.
  for (std::size_t i = 0; i + 16 <= file.size(); ++i) {
    if (std::memcmp(file.data() + i, "ispe", 4) != 0) continue;
    for (std::size_t at : {i + 8, i + 12}) {
      file[at] = 0;
      file[at + 1] = 0;
      file[at + 2] = 0x75;
      file[at + 3] = 0x30;
    }
    ++patched;
  }
  // With nothing patched, the test would run on the ordinary picture and say nothing about large
  // sizes.
  ASSERT_GT(patched, 0);
  UniqueFd input(::memfd_create("huge", MFD_CLOEXEC));
  ASSERT_EQ(write_all(input.get(), file.data(), file.size()), 0);
  // Opening it again gives a descriptor that is read-only and starts at offset 0; the one written
  // through stands at the end of the file.
  UniqueFd readonly(
      ::open(("/proc/self/fd/" + std::to_string(input.get())).c_str(), O_RDONLY | O_CLOEXEC));
  UniqueFd output(::memfd_create("out", MFD_CLOEXEC));
  DecoderJob job;
  job.kind = "picture";
  job.fds = {readonly.get(), output.get()};
  Running run = start(job);
  const DecoderOutcome outcome = run.outcome.get();
  EXPECT_FALSE(outcome.succeeded());
  ASSERT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.failed->reason, DecoderFailure::Unreadable);
  std::cout << "peak RSS of the helper refusing a 30000 x 30000 HEIC: " << outcome.peak_rss_kib
            << " KiB\n";
  // 30000 × 30000 RGB would be 2.5 GiB; refused from its header, it costs what starting does.
  EXPECT_LT(outcome.peak_rss_kib, 200 * 1024);
}

TEST_P(DecoderProcessTest, ACrashOrATimeLimitIsAnOrdinaryFailure) {
  const struct {
    const char* name;
    int signal;  // sent to the held helper; 0: left to the time limit
    const char* fault;
  } cases[] = {
      {"SIGSEGV", SIGSEGV, "signal"},
      {"SIGKILL", SIGKILL, "signal"},
      {"held past its time limit", 0, "time limit"},
  };
  ::setenv("QUORVEX_DECODER_HOLD", "picture", 1);
  // The variable set above holds the helper after its ready message; otherwise a small picture
  // could be finished before the signal or the time limit came.
  for (const auto& c : cases) {
    const std::string fixture = std::string(QUORVEX_TEST_FIXTURES) + "/picture_800x600.heic";
    UniqueFd input(::open(fixture.c_str(), O_RDONLY | O_CLOEXEC));
    UniqueFd output(::memfd_create("out", MFD_CLOEXEC));
    DecoderJob job;
    job.kind = "picture";
    job.fds = {input.get(), output.get()};
    // The signal cases pass 0 and must still end with the signal's fault, so 0 does not mean a
    // limit that has already run out.
    job.wall_limit = c.signal ? std::chrono::milliseconds(0) : std::chrono::milliseconds(500);
    Running run = start(job);
    ASSERT_GT(run.helper, 0) << c.name;
    if (c.signal) ::kill(run.helper, c.signal);
    const DecoderOutcome outcome = run.outcome.get();
    EXPECT_FALSE(outcome.succeeded()) << c.name;
    EXPECT_FALSE(outcome.done) << c.name;
    // Part of the text is enough, as the rest of it may vary.
    EXPECT_NE(outcome.fault.find(c.fault), std::string::npos) << c.name << ": " << outcome.fault;
  }
  ::unsetenv("QUORVEX_DECODER_HOLD");
}

// The names become the last part of each test's name, so a failure shows which of the two ways of
// running it came from.
INSTANTIATE_TEST_SUITE_P(Confinement, DecoderProcessTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Sandbox" : "Fallback"; });

}  // namespace
}  // namespace quorvex

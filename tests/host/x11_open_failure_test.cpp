// The note of the last failed X display open: the name and error said
// together as one pair whoever notes and reads at the same time, a long name
// cut, and a child forked while another thread noted still notes and reads.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/ui/display_loss.h"
#include "support/run_scale.h"

namespace {

using host::ui::detail::lastX11OpenFailure;
using host::ui::detail::noteX11Open;

struct Open {
  std::string name;
  int error;
};

// Names of different lengths and letters, each with an error of its own: a
// name read half over another, or with another's error, is none of these.
const std::vector<Open>& opens() {
  static const std::vector<Open> table = {
      {":0", ECONNREFUSED},
      {"localhost:10.0", ECONNRESET},
      {"/tmp/.X11-unix/X7", ENOENT},
      {std::string(1000, 'w'), EACCES},
  };
  return table;
}

std::string said(const std::string& name, int error) {
  return "X display \"" + name + "\": " + std::strerror(error);
}

// Leaves nothing noted for the tests after.
class X11OpenFailure : public ::testing::Test {
 protected:
  void TearDown() override { noteX11Open(":0", 0); }
};

TEST_F(X11OpenFailure, ALongNameIsCutAndTheErrorStillSaid) {
  const std::string name(1000, 'w');
  noteX11Open(name.c_str(), EACCES);
  const std::string text = lastX11OpenFailure();
  const std::string head = "X display \"", tail = std::string("\": ") + std::strerror(EACCES);
  ASSERT_GT(text.size(), head.size() + tail.size());
  ASSERT_EQ(text.compare(0, head.size(), head), 0) << text;
  ASSERT_EQ(text.compare(text.size() - tail.size(), tail.size(), tail), 0) << text;
  const std::string kept = text.substr(head.size(), text.size() - head.size() - tail.size());
  EXPECT_GE(kept.size(), 100u);
  EXPECT_LT(kept.size(), name.size());
  EXPECT_EQ(kept, name.substr(0, kept.size()));
  // A short name after it leaves nothing of the long one behind.
  noteX11Open(":0", ECONNREFUSED);
  EXPECT_EQ(lastX11OpenFailure(), said(":0", ECONNREFUSED));
}

TEST_F(X11OpenFailure, NotersAndReadersAtOnceNeverMixTwoOpens) {
  // Each open's text as said when it alone was noted (the long name cut).
  std::set<std::string> whole, errorOnly;
  for (const Open& open : opens()) {
    noteX11Open(open.name.c_str(), open.error);
    whole.insert(lastX11OpenFailure());
    errorOnly.insert(std::string("X display: ") + std::strerror(open.error));
  }
  ASSERT_EQ(whole.size(), opens().size());

  constexpr int kNotes = 20000;
  std::atomic<int> notersLeft{2};
  std::atomic<int> wholeReads{0};
  std::vector<std::string> strays[2];
  std::vector<std::thread> threads;
  for (int noter = 0; noter < 2; ++noter)
    threads.emplace_back([&, noter] {
      for (int i = 0; i < kNotes; ++i) {
        const Open& open = opens()[(i + noter) % opens().size()];
        noteX11Open(open.name.c_str(), open.error);
      }
      --notersLeft;
    });
  for (int reader = 0; reader < 2; ++reader)
    threads.emplace_back([&, reader] {
      do {
        const std::string text = lastX11OpenFailure();
        if (whole.count(text))
          ++wholeReads;
        else if (!errorOnly.count(text) && strays[reader].size() < 5)
          strays[reader].push_back(text);
      } while (notersLeft.load() > 0);
    });
  for (std::thread& thread : threads) thread.join();
  for (const auto& stray : strays)
    for (const std::string& text : stray) ADD_FAILURE() << "read a pair never noted: " << text;
  EXPECT_GT(wholeReads.load(), 0);
  // Once the noters are done, the pair stands whole.
  noteX11Open(":0", ECONNREFUSED);
  EXPECT_EQ(lastX11OpenFailure(), said(":0", ECONNREFUSED));
}

// SDL opens its message box's display in a child forked from the threaded
// game. A child forked while another thread was noting notes its own open,
// and reads it back whole.
TEST_F(X11OpenFailure, AChildForkedWhileAnotherThreadNotesNotesItsOwn) {
  std::atomic<bool> stop{false};
  std::atomic<int> notes{0};
  std::thread noter([&] {
    for (int i = 0; !stop.load(); ++i) {
      const Open& open = opens()[i % opens().size()];
      noteX11Open(open.name.c_str(), open.error);
      ++notes;
    }
  });
  const std::string expected = said(":42", EPIPE);
  int hung = 0, wrong = 0, failedCalls = 0;
  for (int child = 0; child < 100 && !hung && !wrong && !failedCalls; ++child) {
    // Each fork lands in the middle of notes being made.
    const int before = notes.load();
    while (notes.load() < before + 2) std::this_thread::yield();
    const pid_t pid = fork();
    if (pid < 0) {
      ++failedCalls;
      break;
    }
    if (pid == 0) {
      // A child that hangs on the note is ended, and fails the test.
      alarm(static_cast<unsigned>(rktest::scaledLimit(std::chrono::seconds(30)).count()));
      noteX11Open(":42", EPIPE);
      _exit(lastX11OpenFailure() == expected ? 0 : 1);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
      ++failedCalls;
    else if (WIFSIGNALED(status))
      ++hung;
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      ++wrong;
  }
  stop = true;
  noter.join();
  ASSERT_EQ(failedCalls, 0) << "fork or waitpid failed";
  EXPECT_EQ(hung, 0) << "a child hung on the note";
  EXPECT_EQ(wrong, 0) << "a child read back another note than its own";
}

}  // namespace

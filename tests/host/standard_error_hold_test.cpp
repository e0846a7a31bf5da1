// Standard error held while an X display opens (its refusal's reason is read
// from there): what was held comes out when the hold ends, and once a close
// is under way nothing stays held, whenever the close comes, for the close
// watch may end the process with its report at any moment after. Each case
// runs in a child of its own: it moves descriptor 2 and notes a close.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "host/ui/close_request.h"
#include "host/ui/x11/open_reason.h"
#include "support/child_errors.h"

namespace {

using host::ui::detail::StandardErrorHold;

void say(const char* text) {
  const ssize_t wrote = write(2, text, std::strlen(text));
  (void)wrote;
}

// The child's exit status once it has ended, -1 if it did not exit.
int exitStatusOf(const rktest::ChildWithErrors& child) {
  const int status = child.waitForEnd();
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StandardErrorHold, WhatWasHeldComesOutAtTheEndAndItsLastLineIsTheReason) {
  rktest::ChildWithErrors child([] {
    say("before\n");
    char reason[64];
    {
      StandardErrorHold hold;
      say("held\nthe server's reason");
      hold.end(reason, sizeof reason);
    }
    say("\nafter\n");
    _exit(std::strcmp(reason, "the server's reason") == 0 ? 0 : 3);
  });
  ASSERT_GT(child.pid(), 0);
  EXPECT_EQ(child.errors(), "before\nheld\nthe server's reason\nafter\n");
  EXPECT_EQ(exitStatusOf(child), 0) << "the reason read back is not the last line";
}

// A close comes around a hold that never ends: the process ends as the close
// watch ends it, from another thread, with its report on standard error.
TEST(StandardErrorHold, AfterACloseNothingStaysHeld) {
  const struct {
    const char* name;
    void (*close)();  // run while a hold stands, or before it for the first
  } cases[] = {
      {"a close before the hold", nullptr},
      {"a close on another thread", [] { std::thread([] { host::ui::noteCloseUnderWay(); }).join(); }},
      {"a termination signal", [] {
         host::ui::catchTerminationSignals();
         kill(getpid(), SIGTERM);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rktest::ChildWithErrors child([&c] {
      if (!c.close) host::ui::noteCloseUnderWay();
      new StandardErrorHold;  // never ended
      say("held\n");
      if (c.close) c.close();
      std::thread([] {
        say("the close watch's report\n");
        _exit(1);
      }).join();
    });
    ASSERT_GT(child.pid(), 0);
    EXPECT_EQ(child.errors(), "held\nthe close watch's report\n");
    EXPECT_EQ(exitStatusOf(child), 1);
  }
}

// A close noted on one thread while another makes holds, at many moments:
// the hold made as the close comes is released as surely as one before it.
TEST(StandardErrorHold, AHoldMadeAsACloseComesIsReleased) {
  int lost = 0, failed = 0;
  for (int run = 0; run < 300 && !failed; ++run) {
    rktest::ChildWithErrors child([run] {
      std::atomic<bool> go{false};
      std::thread closer([&go, run] {
        while (!go.load()) {
        }
        std::atomic<int> spin{0};
        while (spin.fetch_add(1) < run * 7) {
        }
        host::ui::noteCloseUnderWay();
      });
      go = true;
      StandardErrorHold* hold = nullptr;
      do {
        delete hold;
        hold = new StandardErrorHold;  // the last one is never ended
      } while (!host::ui::closeUnderWay());
      closer.join();
      say("the close watch's report\n");
      _exit(1);
    });
    const std::string said = child.errors();
    if (child.pid() <= 0 || exitStatusOf(child) != 1) {
      ++failed;
      break;
    }
    if (said != "the close watch's report\n") ++lost;
  }
  ASSERT_EQ(failed, 0) << "a child could not be made, or did not end as it should";
  EXPECT_EQ(lost, 0) << "runs whose report stayed held";
}

}  // namespace

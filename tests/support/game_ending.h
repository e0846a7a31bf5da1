// How a game run ended, as the close tests check it: by itself (never by the
// test's SIGKILL), with which exit status, and whether its close watch ended
// it. Each check is an assertion result, for ASSERT_TRUE or EXPECT_TRUE.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "support/game_run.h"

namespace rktest {

// Ended by itself with exit status `status`.
inline ::testing::AssertionResult endedWithStatus(const GameRun& run, int status) {
  if (!run.started) return ::testing::AssertionFailure() << "the game did not start";
  if (run.timedOut) return ::testing::AssertionFailure() << "only SIGKILL ended it";
  if (!WIFEXITED(run.status)) return ::testing::AssertionFailure() << "ended by signal " << WTERMSIG(run.status);
  if (WEXITSTATUS(run.status) != status)
    return ::testing::AssertionFailure() << "exit status " << WEXITSTATUS(run.status) << ", not " << status << "\n"
                                         << run.errors;
  return ::testing::AssertionSuccess();
}

// Ended in order: status 0, and not by the close watch.
inline ::testing::AssertionResult endedInOrder(const GameRun& run) {
  ::testing::AssertionResult ended = endedWithStatus(run, 0);
  if (ended && run.errors.find("close watch") != std::string::npos)
    return ::testing::AssertionFailure() << "the close watch reported\n" << run.errors;
  return ended;
}

// Ended by the close watch: status 1, and its report on standard error
// begins its account with `state`.
inline ::testing::AssertionResult endedByTheCloseWatch(const GameRun& run, const std::string& state) {
  ::testing::AssertionResult ended = endedWithStatus(run, 1);
  if (ended && run.errors.find("the close watch ended it (" + state) == std::string::npos)
    return ::testing::AssertionFailure() << "no report of the close watch that says \"" << state << "\"\n"
                                         << run.errors;
  return ended;
}

}  // namespace rktest

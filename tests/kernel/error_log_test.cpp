#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "failing_allocation.h"
#include "host/fs.h"
#include "host/ui.h"
#include "kernel/rk_error_log.h"
#include "kernel/rk_hr_exception.h"
#include "kernel/rk_instance_table.h"
#include "support/error_log_capture.h"
#include "support/long_texts.h"
#include "support/pipe_watch.h"
#include "support/wait_until.h"

namespace {

TEST(ErrorLog, EntryInAppDataFolderHasTwoEmptyLinesBeforeTheTrace) {
  rktest::ErrorLogCapture log;
  rk::debug::writeErrorLog("src/task/rk_task", 138, "rk::task::TaskManager::getInstance");
  std::string raw = log.raw();
  // Text mode: every line ends in CR LF on disk.
  EXPECT_EQ(raw.rfind("src/task/rk_task(138)\r\nrk::task::TaskManager::getInstance\r\n\r\n\r\nsymbol = ", 0), 0u) << raw;
  EXPECT_GT(rktest::countOf(raw, "symbol = "), 1u);
  EXPECT_EQ(rktest::countOf(raw, "\n"), rktest::countOf(raw, "\r\n"));
}

TEST(ErrorLog, EntriesAccumulateAndNullTextReadsError) {
  rktest::ErrorLogCapture log;
  rk::debug::writeErrorLog("a.cpp", 1, nullptr);
  rk::debug::writeErrorLog("b.cpp", 2, "second");
  std::string text = log.text();
  EXPECT_EQ(text.rfind("a.cpp(1)\nerror\n\n\n", 0), 0u);
  EXPECT_NE(text.find("b.cpp(2)\nsecond\n\n\n"), std::string::npos);
}

TEST(ErrorLog, UnwritableAppDataFolderFallsBackToCurrentDirectory) {
  rktest::TempDir cwd;
  rktest::CurrentDirGuard guard(cwd.path());
  rktest::writeBytes(cwd.file("blocker"), "a file, not a folder");
  host::fs::setAppDataFolderOverride(cwd.file("blocker"));
  rk::debug::setErrorLogFolder("log");
  rk::debug::writeErrorLog("x.cpp", 7, "fallback");
  host::fs::setAppDataFolderOverride("");
  std::string raw = rktest::readBytes(cwd.file("error_log.txt"));
  // One empty line before the trace in the fallback file.
  EXPECT_EQ(raw.rfind("x.cpp(7)\r\nfallback\r\n\r\nsymbol = ", 0), 0u) << raw;
}

// A log about to pass 4 MB keeps its newer entries, about 2 MB of them,
// starting at an entry's first line, behind a line that says entries were
// dropped; the new entry follows. (Without a limit one bad call a frame wrote
// hundreds of megabytes an hour.)
TEST(ErrorLog, ALogAtItsLimitDropsItsOlderHalfAndSaysSo) {
  rktest::ErrorLogCapture log;
  std::string old;
  for (int i = 0; old.size() < (4u << 20) - 1000; ++i)
    old += "src/old(" + std::to_string(i) + ")\r\nold entry " + std::to_string(i) +
           "\r\n\r\n\r\nsymbol = frame : 0x00000001\r\nsymbol = main : 0x00000002\r\n";
  rktest::writeBytes(log.path(), old);
  rk::debug::writeErrorLog("src/new", 1, "the newest entry");
  const std::string raw = log.raw();
  EXPECT_LT(raw.size(), (2u << 20) + 20000);
  EXPECT_GT(raw.size(), (2u << 20) - 20000);
  EXPECT_EQ(raw.rfind("(error log: older entries were dropped to keep this file under 4 MB)\r\n\r\nsrc/old(", 0), 0u)
      << raw.substr(0, 200);
  EXPECT_EQ(rktest::countOf(raw, "src/new(1)\r\nthe newest entry\r\n"), 1u);
  EXPECT_EQ(rktest::countOf(raw, "old entry 0\r\n"), 0u);
  // The entries kept are whole: the first one kept is followed by all the rest.
  const std::size_t first = raw.find("src/old(");
  const int firstKept = std::stoi(raw.substr(first + 8));
  EXPECT_EQ(rktest::countOf(raw, "\r\nold entry "), rktest::countOf(old, "\r\nold entry ") - firstKept);

  // Below the limit nothing more is dropped.
  rk::debug::writeErrorLog("src/new", 2, "one more");
  EXPECT_EQ(rktest::countOf(log.raw(), "older entries were dropped"), 1u);
  EXPECT_EQ(log.raw().rfind(raw, 0), 0u);
}

// An entry's text of any size is cut to its bound between whole characters,
// saying how much went, so that no one entry passes the log's own limit.
TEST(ErrorLog, ALongEntryIsCutBetweenCharactersAndTheLogStaysUnderItsLimit) {
  rktest::ErrorLogCapture log;
  constexpr std::size_t kLimit = rk::debug::kErrorLogTextLimit;
  for (const rktest::LongText& c : rktest::longTexts(kLimit)) {
    SCOPED_TRACE(c.name);
    rk::debug::writeErrorLog("src/long", 1, c.text.c_str());
    const std::vector<std::string> texts = log.texts();
    ASSERT_FALSE(texts.empty());
    rktest::expectShownWithin(c, texts.back(), kLimit);
  }
  EXPECT_LE(log.raw().size(), 4u << 20);
}

// Logs that are named pipes nobody reads, in the save folder and in the
// current folder: each entry is dropped without waiting for a reader, and
// standard error says so once in the run, naming the save folder's log.
TEST(ErrorLog, AnEntryNoLogCanTakeIsDroppedWithoutWaitingAndToldOnce) {
  rktest::ErrorLogCapture log;
  rktest::TempDir cwd;
  rktest::CurrentDirGuard inCwd(cwd.path());
  const std::vector<std::string> pipes = {log.path(), cwd.file("error_log.txt")};
  std::filesystem::create_directories(std::filesystem::path(log.path()).parent_path());
  for (const std::string& pipe : pipes) ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  testing::internal::CaptureStderr();
  std::atomic<bool> written{false};
  std::thread writer([&] {
    rk::debug::writeErrorLog("a.cpp", 1, "first");
    rk::debug::writeErrorLog("b.cpp", 2, "second");
    written = true;
  });
  const bool returned = rktest::waitUntil(std::chrono::seconds(20), [&] { return written.load(); });
  if (!returned) rktest::PipeReader unblock(pipes);  // a reader ends a writer's wait in its open
  writer.join();
  const std::string told = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(returned) << "the log's open waited for a reader";
  // Once in the process: a repeated run of this test finds nothing more told.
  static bool toldBefore = false;
  EXPECT_EQ(told, toldBefore ? std::string()
                             : "The error log \"" + log.path() + "\" cannot be written (" + std::strerror(ENXIO) +
                                   "): entries that cannot be written are dropped.\n");
  toldBefore = true;
  for (const std::string& pipe : pipes) EXPECT_TRUE(std::filesystem::is_fifo(pipe)) << pipe;
}

// A save folder's log that is a link, to a small file elsewhere, to one past
// the log's limit, or to nothing: no entry goes through it, the limit's trim
// neither reads nor replaces it, and the entries go to the log in the current
// folder, as for any log that cannot be used.
TEST(ErrorLog, ALogThatIsALinkIsNeverWrittenThroughAndTheEntryGoesToTheFallback) {
  struct Case {
    const char* name;
    std::size_t targetSize;  // 0: the link leads to nothing
  } cases[] = {{"a small file", 4}, {"a file past the limit", (4u << 20) + 100}, {"nothing", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rktest::ErrorLogCapture log;
    rktest::TempDir cwd;
    rktest::CurrentDirGuard inCwd(cwd.path());
    const std::string target = cwd.file("elsewhere.txt");
    const std::string kept(c.targetSize, 'k');
    if (c.targetSize > 0) rktest::writeBytes(target, kept);
    std::filesystem::create_directories(std::filesystem::path(log.path()).parent_path());
    ASSERT_EQ(symlink(target.c_str(), log.path().c_str()), 0);
    rk::debug::writeErrorLog("a.cpp", 1, "first");
    rk::debug::writeErrorLog("b.cpp", 2, "second");
    EXPECT_TRUE(std::filesystem::is_symlink(log.path()));
    if (c.targetSize > 0) {
      EXPECT_TRUE(rktest::readBytes(target) == kept) << "the file the link leads to was changed";
    } else {
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(target)));
    }
    const std::string fallback = rktest::readBytes(cwd.file("error_log.txt"));
    EXPECT_EQ(fallback.rfind("a.cpp(1)\r\nfirst\r\n\r\nsymbol = ", 0), 0u) << fallback.substr(0, 200);
    EXPECT_EQ(rktest::countOf(fallback, "b.cpp(2)\r\nsecond\r\n"), 1u);
  }
}

// Memory that runs out for good part way through an entry, at each of its
// allocations in turn, with or without the stack trace: the entry is written,
// or standard error says it is lost, with its head and as much of its text
// as fits, in UTF-8 (a byte that is no character shown as '?'); never neither.
TEST(ErrorLog, AnEntryMemoryRunsOutForIsToldOnStandardErrorInItsPlace) {
  const std::string head = "An error-log entry is lost: memory ran out before it could be written.\nsrc/lost(7)\n";
  const std::string longText(3000, 'x');
  const std::string cutJapanese = std::string(2048 - head.size() - 2, 'x') + "エラー";
  struct Case {
    const char* name;
    void (*write)(const char*, int, const char*);
    const char* text;
    std::string shown;  // the text as standard error shows it
  } cases[] = {
      {"with its stack trace", rk::debug::writeErrorLog, "the lost entry", "the lost entry"},
      {"without its stack trace", rk::debug::writeErrorLogUntraced, "the lost entry", "the lost entry"},
      {"CP932 text", rk::debug::writeErrorLog, "メモリ不足です。\nstd::bad_alloc", u8"メモリ不足です。\nstd::bad_alloc"},
      {"a byte that is no character", rk::debug::writeErrorLog, "a\xA0" "b", "a?b"},
      // A character that would not fit whole is left out.
      {"CP932 text cut between characters", rk::debug::writeErrorLogUntraced, cutJapanese.c_str(),
       std::string(2048 - head.size() - 2, 'x') + " ..."},
      {"no text", rk::debug::writeErrorLog, nullptr, "error"},
      // Cut to what the notice holds, and marked.
      {"a long text", rk::debug::writeErrorLogUntraced, longText.c_str(),
       std::string(2048 - head.size(), 'x') + " ..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rktest::ErrorLogCapture log;
    rktest::TempDir cwd;
    rktest::CurrentDirGuard inCwd(cwd.path());  // where a fallback entry would go
    long k = 1;
    for (;; ++k) {
      SCOPED_TRACE("allocations from " + std::to_string(k) + " on fail");
      log.clear();
      testing::internal::CaptureStderr();
      rktest::failAllocationsFromNumber(k);
      c.write("src/lost", 7, c.text);
      rktest::failAllocationNumber(0);
      const bool met = rktest::allocationFailureMet();
      const std::string told = testing::internal::GetCapturedStderr();
      EXPECT_FALSE(std::filesystem::exists(cwd.file("error_log.txt")));
      if (!met) {
        EXPECT_EQ(log.texts().size(), 1u) << log.text();
        EXPECT_EQ(told, "");
        EXPECT_GT(k, 1) << "no allocation was failed";
        break;
      }
      EXPECT_EQ(told, head + c.shown + "\n");
      EXPECT_TRUE(log.texts().empty()) << log.text();
      if (HasFailure()) break;  // one failing step says it; the rest would repeat it
    }
  }
}

// The error box's task is the whole body of the thread it runs on: a box
// that memory runs out for (its text) is told in the error log, and nothing
// leaves the task. Each allocation of it fails in turn, until the box shows.
TEST(ErrorMessageTask, ABoxMemoryRunsOutForIsToldInTheLogAndNothingLeavesTheTask) {
  rktest::ErrorLogCapture log;
  int shown = 0;
  host::ui::setMessageBoxSink([&shown](const std::string&, const std::string&, unsigned) {
    ++shown;
    return host::ui::IDOK;
  });
  const std::function<void()> task = rk::debug::makeErrorMessageTask(nullptr, host::E_OUTOFMEMORY);
  // Its words, not those of the system error its low word would name.
  EXPECT_EQ(rk::debug::systemMessage(host::E_OUTOFMEMORY), "この操作を終了するのに十分な記憶域がありません。");
  for (long k = 1;; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
    log.clear();
    shown = 0;
    bool threw = false;
    bool met = false;
    std::thread([&] {
      rktest::failAllocationNumber(k);
      try {
        task();
      } catch (...) {
        threw = true;
      }
      rktest::failAllocationNumber(0);
      met = rktest::allocationFailureMet();
    }).join();
    EXPECT_FALSE(threw);
    if (!met) {
      EXPECT_EQ(shown, 1);
      EXPECT_GT(k, 1) << "the box's text allocates: the failure must have been met";
      break;
    }
    // The box, or its entry in the log in its place.
    EXPECT_EQ(shown + log.texts().size(), 1u) << log.text();
    if (HasFailure()) break;
  }
  host::ui::setMessageBoxSink(nullptr);
}

TEST(HrException, NegativeCodesThrowAndLogOthersDoNothing) {
  rktest::ErrorLogCapture log;
  EXPECT_NO_THROW(rk::throwIfFailed(host::S_OK, "f.cpp", 1, L"ok"));
  EXPECT_NO_THROW(rk::throwIfFailed(host::S_FALSE, "f.cpp", 2, L"false"));
  EXPECT_TRUE(log.empty());
  try {
    rk::throwIfFailed(host::E_FAIL, "src/kernel/rk_device_context", 42, L"device_->CreateCommandQueue()");
    FAIL() << "no exception";
  } catch (const HrException& e) {
    EXPECT_EQ(e.code(), host::E_FAIL);
    EXPECT_STREQ(e.what(), "HRESULT of 0x80004005\nsrc/kernel/rk_device_context (42) \n name = device_->CreateCommandQueue()");
    HrException copy(e);
    EXPECT_STREQ(copy.what(), e.what());
    EXPECT_EQ(copy.code(), e.code());
  }
  EXPECT_EQ(log.entries("HRESULT of 0x80004005"), 1u);
}

TEST(HrException, NullNameAndJapaneseName) {
  rktest::ErrorLogCapture log;
  HrException empty(host::E_OUTOFMEMORY, "m.cpp", 3, nullptr);
  EXPECT_STREQ(empty.what(), "HRESULT of 0x8007000E\nm.cpp (3) \n name = ");
  HrException script(host::E_FAIL, "s.cpp", 4, L"スクリプトエラー");
  EXPECT_STREQ(script.what(), "HRESULT of 0x80004005\ns.cpp (4) \n name = スクリプトエラー");
}

struct Dummy {
  int value = 5;
};
const rk::SingletonReport kDummy{"src/test/dummy", "rk::test::Dummy", 10, 20, 30};

TEST(InstanceTable, ConventionReportsMisuseAndGoesOn) {
  rktest::ErrorLogCapture log;
  const auto slot = rk::InstanceSlot::GameManager;
  EXPECT_EQ(rk::singletonGet<Dummy>(slot, kDummy), nullptr);
  rk::singletonDestroy<Dummy>(slot, kDummy);
  EXPECT_EQ(log.entries("rk::test::Dummy::getInstance"), 1u);
  EXPECT_EQ(log.entries("rk::test::Dummy::destroyInstance"), 1u);
  EXPECT_NE(log.text().find("src/test/dummy(20)\n"), std::string::npos);

  Dummy* first = rk::singletonCreate<Dummy>(slot, kDummy);
  EXPECT_EQ(rk::singletonGet<Dummy>(slot, kDummy), first);
  Dummy* second = rk::singletonCreate<Dummy>(slot, kDummy);  // reported, then overwritten
  EXPECT_EQ(log.entries("rk::test::Dummy::createInstance"), 1u);
  EXPECT_EQ(rk::singletonGet<Dummy>(slot, kDummy), second);
  rk::singletonDestroy<Dummy>(slot, kDummy);
  EXPECT_FALSE(rk::singletonExists(slot));
  delete first;  // the overwritten instance is the caller's to free
}

}  // namespace

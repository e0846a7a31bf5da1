/*
 * Keeps one process-wide set of counters for the current frame and, when an environment variable
 * names a file, writes them as one line per frame. Code elsewhere adds to the counters; endFrame
 * logs and clears them.
 */
#include "host/gpu/frame_stats.h"

#include <cstdio>
#include <cstdlib>

namespace host::gpu {
namespace {

// Opened on first use and closed at program exit. The file stays null when the variable is unset
// or empty, or when opening fails, and logging is then skipped.
struct FrameLog {
  FrameLog() {
    const char* path = std::getenv("QUORVANDEL_FRAME_LOG");
    if (path && *path) file = std::fopen(path, "w");
  }
  ~FrameLog() {
    if (file) std::fclose(file);
  }
  std::FILE* file = nullptr;
  std::uint64_t frame = 0;
};

FrameLog& frameLog() {
  static FrameLog log;
  return log;
}

}  // namespace

FrameCounters& frameCounters() {
  static FrameCounters counters;
  return counters;
}

void endFrame(double workSeconds) {
  FrameLog& log = frameLog();
  FrameCounters& c = frameCounters();
  if (log.file) {
    std::fprintf(log.file, "%llu %.3f %llu %llu %llu %llu %llu %llu %llu %llu\n", static_cast<unsigned long long>(log.frame),
                 workSeconds * 1000.0, static_cast<unsigned long long>(c.draws),
                 static_cast<unsigned long long>(c.uploads), static_cast<unsigned long long>(c.uploadBytes),
                 static_cast<unsigned long long>(c.gpuWaits), static_cast<unsigned long long>(c.mergedDraws), static_cast<unsigned long long>(c.damageFrames),
                 static_cast<unsigned long long>(c.damageRects), static_cast<unsigned long long>(c.copiedPixels));
    // Flushed per frame so that finished lines survive a crash.
    std::fflush(log.file);
  }
  // Counting and clearing happen without a log too, so totals never run into the next frame.
  ++log.frame;
  c = FrameCounters{};
}

// Adds a marker line without advancing the frame number or clearing counters.
void noteFramesWait() {
  FrameLog& log = frameLog();
  if (!log.file) return;
  std::fputs("# waits for the focus\n", log.file);
  std::fflush(log.file);
}

}  // namespace host::gpu

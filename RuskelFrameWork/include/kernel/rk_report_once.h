// Causes that a per-frame path meets again every frame (a command that cannot
// draw, a model without the shadow plane it needs) are written to the error
// log once: the object that meets them keeps a ReportOnce, which writes each
// distinct entry (and cause) the first time only, for the object's life.
#pragma once
#include <string>
#include <vector>

#include "kernel/rk_error_log.h"

namespace rk::debug {

class ReportOnce {
 public:
  // Writes the entry unless this object has written it (for this cause) before.
  void write(const char* file, int line, const char* text, const std::string& cause = std::string()) {
    std::string key = text ? text : "";
    key += '\n';
    key += cause;
    for (const std::string& done : written_)
      if (done == key) return;
    written_.push_back(std::move(key));
    writeErrorLog(file, line, text);
  }

 private:
  std::vector<std::string> written_;
};

// Through `once` when there is one, else every time.
inline void writeErrorLog(ReportOnce* once, const char* file, int line, const char* text) {
  if (once)
    once->write(file, line, text);
  else
    writeErrorLog(file, line, text);
}

}  // namespace rk::debug

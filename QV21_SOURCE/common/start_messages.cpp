#include "common/start_messages.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "host/fs.h"
#include "host/text.h"
#include "host/ui.h"
#include "qv21_resource.h"

namespace common {

namespace {

// The packs the game reads from the folder it runs in, in the order it reads them.
constexpr const char* kPacks[] = {"shaders.pkp", "script.pkp", "textures.pkp"};

void say(const std::string& utf8) {
  const std::string line = "quorvandel: " + utf8 + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

bool holdSingleInstance() {
  if (host::ui::acquireSingleInstanceLock(qv21::kClassName, qv21::kCaption)) return true;
  say("the game is already running (" + host::text::cp932ToUtf8(qv21::kCaption) +
      "): only one copy can run at a time. Go back to that copy, or end it before starting the game again.");
  return false;
}

void tellWhenTheDataIsMissing() {
  std::string missing;
  for (const char* pack : kPacks) {
    if (host::fs::exists(pack)) continue;
    missing += (missing.empty() ? "" : ", ") + std::string(pack);
  }
  if (missing.empty()) return;
  std::error_code error;
  const std::string folder = std::filesystem::current_path(error).string();
  const std::string where = error ? "the folder it was started in" : folder + " (the folder it was started in)";
  say("the game looked for its data in " + where + " and found no " + missing + ".");
  say("start it in its data folder (build-release/data after scripts/run), or start it with scripts/run.");
}

}  // namespace common

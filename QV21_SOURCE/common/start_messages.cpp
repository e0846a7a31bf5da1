#include "common/start_messages.h"

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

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

// The names in a list: "a, b" and so on, the last after `last`.
std::string listed(const std::vector<std::string>& names, const char* last) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : i + 1 == names.size() ? last : ", ") + names[i];
  return text;
}

}  // namespace

bool holdSingleInstance() {
  if (host::ui::acquireSingleInstanceLock(qv21::kClassName, qv21::kCaption)) return true;
  say("the game is already running (" + host::text::cp932ToUtf8(qv21::kCaption) +
      "): only one copy can run at a time. Go back to that copy, or end it before starting the game again.");
  return false;
}

void tellWhenTheDataIsMissing() {
  std::vector<std::string> missing;
  for (const char* pack : kPacks)
    if (!host::fs::exists(pack)) missing.push_back(pack);
  if (missing.empty()) return;
  std::error_code error;
  const std::string folder = std::filesystem::current_path(error).string();
  // A folder that holds some of the packs is the data folder with packs gone,
  // not a wrong place to start from.
  const std::size_t held = std::size(kPacks) - missing.size();
  if (held > 0) {
    say(listed(missing, " and ") + (missing.size() == 1 ? " is" : " are") + " missing from the data folder " +
        (error ? "" : folder + " ") + "(the folder it was started in, which holds the game's other pack" +
        (held == 1 ? "" : "s") + "): put " + (missing.size() == 1 ? "it" : "them") +
        " back, or build the data folder again (scripts/run does).");
    return;
  }
  const std::string where = error ? "the folder it was started in" : folder + " (the folder it was started in)";
  say("the game looked for its data in " + where + " and found no " + listed(missing, ", ") + ".");
  say("start it in its data folder (build-release/data after scripts/run), or start it with scripts/run.");
}

}  // namespace common

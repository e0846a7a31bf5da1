/*
 * Collects the entries and skipped records of a pack's directory, then compares the byte ranges
 * they claim with the content's real extent. Names are checked as entries arrive, while ranges
 * wait for finish, since the directory's end is known only after the walk. finish sorts the ranges
 * and sweeps a cursor over them to find gaps, which skipped records may explain.
 */
#include "rk_pack_layout.h"

#include <algorithm>
#include <utility>

#include "host/text.h"

namespace rk::res {

namespace {

// The writer pads each entry's start to a multiple of 16: less than that
// between two entries is padding, not lost bytes.
constexpr std::uint64_t kPadding = 16;
// Skipped records kept to account for bytes no entry holds; each run is
// matched against them all.
constexpr std::size_t kKeptSkipped = 64;

}  // namespace

bool isUsableEntryName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    // Without the unsigned cast, bytes from 0x80 up could be negative and be refused as control
    // bytes.
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return false;
  }
  return !host::text::cp932ToUtf8(name).empty() || !host::text::utf8ToCp932(name).empty();
}

std::string PackLayout::addEntry(std::uint32_t number, const std::string& name, const std::string& shown,
                                 std::uint32_t offset, std::uint32_t size) {
  // Stored before the name is judged: an entry with a bad name still holds its bytes, which finish
  // must not call unused.
  entries_.push_back({number, shown, offset, size});
  const std::string which = "entry " + std::to_string(number) + " " + shown;
  if (!isUsableEntryName(name)) return which + ": not a usable name";
  const auto first = first_.emplace(name, number);
  if (!first.second) return which + ": listed again (first as entry " + std::to_string(first.first->second) + ")";
  return std::string();
}

void PackLayout::addSkipped(std::uint32_t offset, std::uint32_t size) {
  if (skipped_.size() < kKeptSkipped) skipped_.push_back({offset, size});
}

void PackLayout::finish(std::uint64_t directoryEnd, std::uint32_t contentSize, std::uint32_t count,
                        const std::function<void(const std::string&)>& fault,
                        const std::function<void(const std::string&)>& unused) const {
  const std::string end = std::to_string(directoryEnd);
  for (const Entry& entry : entries_)
    if (entry.offset < directoryEnd)
      fault("entry " + std::to_string(entry.number) + " " + entry.shown + ": data at " + std::to_string(entry.offset) +
            " lies inside the directory, which ends at " + end);

  // The runs of bytes between the directory's end and the content's that no
  // entry holds.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> held;
  for (const Entry& entry : entries_) held.emplace_back(entry.offset, std::uint64_t(entry.offset) + entry.size);
  std::sort(held.begin(), held.end());
  std::vector<bool> used(skipped_.size(), false);
  auto accountedFor = [&](std::uint64_t from, std::uint64_t to) {
    for (std::size_t i = 0; i < skipped_.size(); ++i) {
      const Skipped& s = skipped_[i];
      const bool offsetHere = s.offset >= from && s.offset < to;
      // Allows for padding on both sides: a run of 104 bytes fits a skipped size of 80 (24 over)
      // but not 60 (44 over).
      const bool sizeFits = s.size <= to - from && to - from - s.size < 2 * kPadding;
      if (!used[i] && (offsetHere || sizeFits)) {
        // A skipped record explains one run, so a second gap needs a record of its own.
        used[i] = true;
        return true;
      }
    }
    return false;
  };
  auto unheld = [&](std::uint64_t from, std::uint64_t to) {
    if (to < from + kPadding || accountedFor(from, to)) return;
    unused("bytes " + std::to_string(from) + " to " + std::to_string(to) + " belong to no entry (header says " +
          std::to_string(count) + " entries)");
  };
  std::uint64_t cursor = directoryEnd;
  for (const auto& range : held) {
    if (range.first > cursor) unheld(cursor, range.first);
    // Ranges may overlap or nest: after 100 to 300, a range of 150 to 200 must not pull the cursor
    // back, or bytes 200 to 300 would be reported.
    cursor = std::max(cursor, range.second);
  }
  if (contentSize > cursor) unheld(cursor, contentSize);
}

}  // namespace rk::res

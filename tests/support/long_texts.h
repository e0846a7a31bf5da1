// Texts around a byte bound, and the check that a text shown within that
// bound was cut between whole characters with a note of what went: for the
// error log's entries and the message boxes.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <regex>
#include <string>
#include <vector>

namespace rktest {

struct LongText {
  const char* name;
  std::string text;
  std::size_t headBytes;  // single-byte characters before the repeated unit
  std::size_t unitBytes;  // the unit's bytes: one character
};

inline std::string repeated(const std::string& unit, std::size_t count) {
  std::string out;
  out.reserve(unit.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += unit;
  return out;
}

// Each double-byte case comes with a head of each parity, so that the cut
// falls inside a character in one of them whatever room the note takes.
inline std::vector<LongText> longTexts(std::size_t limit) {
  const std::string hiragana = "\x82\xA0";  // its trail byte is no lead byte
  const std::string kanji = "\x88\x9F";     // its trail byte is a lead byte too
  return {
      {"ASCII at the bound", std::string(limit, 'a'), 0, 1},
      {"ASCII one over", std::string(limit + 1, 'a'), 0, 1},
      {"double-byte at the bound", repeated(hiragana, limit / 2), 0, 2},
      {"double-byte one over", "a" + repeated(hiragana, limit / 2), 1, 2},
      {"double-byte cut, even start", repeated(hiragana, limit), 0, 2},
      {"double-byte cut, odd start", "a" + repeated(hiragana, limit), 1, 2},
      {"trail bytes in the lead range, even start", repeated(kanji, limit), 0, 2},
      {"trail bytes in the lead range, odd start", "a" + repeated(kanji, limit), 1, 2},
      {"far over: 8 MB", std::string(8u << 20, 'a'), 0, 1},
  };
}

// `shown` is `c.text` whole when that fits `limit`; else a prefix of it that
// ends between characters, no shorter than needed, and a note of the bytes
// cut, all within `limit`.
inline void expectShownWithin(const LongText& c, const std::string& shown, std::size_t limit) {
  if (c.text.size() <= limit) {
    EXPECT_TRUE(shown == c.text) << "changed: " << shown.size() << " bytes";
    return;
  }
  EXPECT_LE(shown.size(), limit);
  std::smatch note;
  ASSERT_TRUE(std::regex_search(shown, note, std::regex(" \\.\\.\\. \\(([0-9]+) bytes cut\\)$")))
      << shown.substr(shown.size() > 60 ? shown.size() - 60 : 0);
  const std::size_t kept = static_cast<std::size_t>(note.position(0));
  EXPECT_EQ(std::stoull(note[1].str()), c.text.size() - kept);
  EXPECT_EQ(shown.compare(0, kept, c.text, 0, kept), 0) << "not a prefix of the text";
  EXPECT_GE(kept, limit - 64) << "cut more than the note needs";
  EXPECT_EQ((kept - c.headBytes) % c.unitBytes, 0u) << "a character split at " << kept;
}

}  // namespace rktest

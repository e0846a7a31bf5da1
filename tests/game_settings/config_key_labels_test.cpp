// The names CONTROLS shows for keys: the settings file's own, or a spelled-out
// name the file also reads where the game font cannot draw the file's name.
#include <gtest/gtest.h>
#include <strings.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "common/config_key_names.h"
#include "ctrl/rk_key_name_table.h"
#include "font/font_glyphs.h"

namespace {

// The one-byte characters the game font draws as themselves: its pages but
// the control bytes and 0x5C, which the page draws as the yen sign (CP932).
std::set<char> drawnAsThemselves() {
  std::set<char> drawn = {' '};
  for (const auto& [character, glyph] : font::buildGameFontGlyphs())
    if (character >= 0x20 && character < 0x80 && character != 0x5C) drawn.insert(static_cast<char>(character));
  return drawn;
}

bool drawable(const std::string& text, const std::set<char>& drawn) {
  for (char c : text)
    if (!drawn.count(c)) return false;
  return true;
}

// Every key of the key-name table has a name the font draws, one no other key
// shows (case aside), and the file reads it as that key. Where the font draws
// the file's own name, that name is shown.
TEST(ConfigKeyLabels, EveryKeyIsShownAsItselfInCharactersTheFontDraws) {
  const std::set<char> drawn = drawnAsThemselves();
  ASSERT_TRUE(drawn.count('A') && drawn.count('(') && !drawn.count('\'') && !drawn.count('`'));
  std::map<std::string, std::uint8_t> shownBy;  // upper-cased label -> key
  for (int i = 0; i < rk::controller::kKeyNameCount; ++i) {
    const std::uint8_t code = rk::controller::keyNameTable()[i].code;
    SCOPED_TRACE(testing::Message() << "0x" << std::hex << int{code});
    const char* label = configKeyLabel(code);
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(drawable(label, drawn)) << label;
    std::uint8_t read = 0;
    EXPECT_TRUE(configKeyCode(label, &read) && read == code) << label;
    std::string upper = label;
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    const auto [at, added] = shownBy.emplace(upper, code);
    EXPECT_TRUE(added || at->second == code) << label << " is also shown for 0x" << int{at->second};
    const char* fileName = configKeyName(code);
    ASSERT_NE(fileName, nullptr);
    if (drawable(fileName, drawn)) {
      EXPECT_STREQ(label, fileName);
    }
  }
  const std::pair<std::uint8_t, const char*> spelled[] = {
      {0x28, "Apostrophe"}, {0x29, "Grave"}, {0x2B, "Backslash"}, {0x7D, "Yen"}, {0xB8, "Alt(right)"},
      {0x38, "Alt(left)"},  {0x1C, "Enter(MainKeyboard)"},
  };
  for (const auto& [code, label] : spelled) EXPECT_STREQ(configKeyLabel(code), label);
  // The file keeps writing the names it always wrote.
  EXPECT_STREQ(configKeyName(0x28), "'");
  EXPECT_STREQ(configKeyName(0x2B), "\\");
  // No key, or a code no row has: no name.
  EXPECT_EQ(configKeyLabel(0), nullptr);
  EXPECT_EQ(configKeyLabel(0x54), nullptr);
}

}  // namespace

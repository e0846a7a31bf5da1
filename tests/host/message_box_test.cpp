// Message boxes: the test sink, and the headless path that answers by itself.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/fs.h"
#include "host/ui.h"
#include "host/ui/message_box_flags.h"
#include "support/env_guard.h"
#include "support/long_texts.h"

namespace {

using namespace host::ui;

struct Recorded {
  std::string text;
  std::string caption;
  unsigned type;
};

TEST(MessageBox, SinkRecordsEachBoxAndChoosesTheAnswer) {
  std::vector<Recorded> boxes;
  setMessageBoxSink([&](const std::string& text, const std::string& caption, unsigned type) {
    boxes.push_back({text, caption, type});
    return IDRETRY;
  });
  EXPECT_EQ(messageBox(nullptr, "ファイルロードエラー", "エラー", MB_RETRYCANCEL | MB_ICONERROR), IDRETRY);
  EXPECT_EQ(messageBox(nullptr, "b", "c", MB_OK), IDRETRY);
  setMessageBoxSink(nullptr);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "ファイルロードエラー");
  EXPECT_EQ(boxes[0].caption, "エラー");
  EXPECT_EQ(boxes[0].type, MB_RETRYCANCEL | MB_ICONERROR);
}

TEST(MessageBox, WithoutDisplayPrintsAndGivesTheDefaultAnswer) {
  struct Case {
    unsigned type;
    int answer;
  };
  const Case cases[] = {
      {MB_OK, IDOK},
      {MB_OK | MB_ICONERROR | MB_DEFBUTTON2, IDOK},  // no second button: the first
      {MB_OKCANCEL, IDCANCEL},
      {MB_ABORTRETRYIGNORE, IDABORT},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
      {MB_YESNOCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_YESNO | MB_ICONQUESTION, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, IDNO},
      {MB_RETRYCANCEL, IDCANCEL},
      {MB_CANCELTRYCONTINUE | MB_DEFBUTTON2, IDCANCEL},
      {0x7, IDOK},  // not a Windows set: shown as an OK box
  };
  const char* previous = std::getenv("SDL_VIDEODRIVER");
  const std::string saved = previous ? previous : "";
  for (const char* driver : {"offscreen", "dummy"}) {
    setenv("SDL_VIDEODRIVER", driver, 1);
    for (const Case& c : cases) {
      EXPECT_EQ(defaultAnswer(c.type), c.answer) << std::hex << c.type;
      ::testing::internal::CaptureStderr();
      int answer = messageBox(nullptr, "テキスト", "エラー", c.type);
      std::string printed = ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(answer, c.answer) << driver << " " << std::hex << c.type;
      EXPECT_EQ(printed, u8"エラー: テキスト\n");
    }
  }
  // Bytes that are no CP932 character are marked, not lost with the rest.
  ::testing::internal::CaptureStderr();
  messageBox(nullptr, "a\x80" "b\x81", "c", MB_OK);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "c: a?b?\n");
  if (previous) setenv("SDL_VIDEODRIVER", saved.c_str(), 1); else unsetenv("SDL_VIDEODRIVER");
}

// A box's text and caption of any size reach the sink cut to their bound
// between whole characters, saying how much went; without a display the
// line on standard error is the cut one.
TEST(MessageBox, ALongTextIsCutBetweenCharactersForTheSinkAndStandardError) {
  std::vector<Recorded> boxes;
  setMessageBoxSink([&](const std::string& text, const std::string& caption, unsigned type) {
    boxes.push_back({text, caption, type});
    return IDOK;
  });
  for (const rktest::LongText& c : rktest::longTexts(kMessageBoxTextLimit)) {
    SCOPED_TRACE(c.name);
    boxes.clear();
    messageBox(nullptr, c.text, c.text, MB_OK);
    ASSERT_EQ(boxes.size(), 1u);
    rktest::expectShownWithin(c, boxes[0].text, kMessageBoxTextLimit);
    rktest::expectShownWithin(c, boxes[0].caption, kMessageBoxTextLimit);
  }
  setMessageBoxSink(nullptr);

  rktest::EnvGuard video("SDL_VIDEODRIVER", "offscreen");
  const std::string text = "\x82\xA0" + std::string(8u << 20, 'a');  // "あ", then 8 MB
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(messageBox(nullptr, text, "c", MB_OK), IDOK);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_LE(printed.size(), kMessageBoxTextLimit + 8);
  EXPECT_EQ(printed.rfind(u8"c: あaaa", 0), 0u) << printed.substr(0, 40);
  EXPECT_NE(printed.find(" bytes cut)\n"), std::string::npos) << printed.substr(printed.size() - 40);
}

using rktest::EnvGuard;

// A box that names a file in a data folder the program knows by a stand-in
// (a home folder with a letter outside CP932) shows the folder's real path.
TEST(MessageBox, ADataFolderNamedByAStandInIsShownByItsRealPath) {
  const std::string home = std::string(RK_BINARY_DIR) + "/Jos\xC3\xA9";  // UTF-8 "é"
  EnvGuard video("SDL_VIDEODRIVER", "offscreen"), homeVariable("HOME", home.c_str()), xdg("XDG_DATA_HOME", nullptr);
  const std::string file = host::fs::appDataFolder() + "\\score_data.sca";
  ::testing::internal::CaptureStderr();
  messageBox(nullptr, "「" + file + "」の作成に失敗しました。", "エラー", MB_OK);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            u8"エラー: 「" + home + u8"/.local/share\\score_data.sca」の作成に失敗しました。\n");
}

// The flags SDL gets are the icon's alone: its Wayland box picks zenity's
// error and warning icons only for flags that are exactly those.
TEST(MessageBox, SdlGetsTheIconsFlagAlone) {
  const struct {
    unsigned type;
    Uint32 flags;
  } cases[] = {
      {MB_OK | MB_ICONERROR, SDL_MESSAGEBOX_ERROR},
      {MB_OKCANCEL | MB_ICONERROR | MB_DEFBUTTON2, SDL_MESSAGEBOX_ERROR},
      {MB_YESNO | MB_ICONWARNING, SDL_MESSAGEBOX_WARNING},
      {MB_OK | MB_ICONINFORMATION, SDL_MESSAGEBOX_INFORMATION},
      {MB_YESNOCANCEL | MB_ICONQUESTION, SDL_MESSAGEBOX_INFORMATION},
      {MB_OK, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(host::ui::detail::sdlMessageBoxFlags(c.type), c.flags);
  }
}

}  // namespace

#include "common/config_parser.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "common/config_key_names.h"
#include "common/config_record.h"
#include "ctrl/rk_key_name_table.h"
#include "host/text.h"
#include "host/ui.h"
#include "kernel/rk_error_log.h"

namespace {

enum class Tok {
  End, Adapter, WindowMode, ScreenSize, ScreenHz, Aspect, TotalVol, BgmVol, SeVol, D3dseVol, True, False,
  Keyboard, Joypad, Font, Eq, LParen, RParen, Comma, Colon, Percent, Quote, Number, LBrace, RBrace,
  Shot, Trans, Capture, Guard, Up, Left, Down, Right, Pause, LockOn, KeyCode, Text,
};

enum class State { Outer, KeyBlock, KeyName, PadBlock, FontLine, Comment };

struct Word {
  const char* text;
  Tok tok;
};

constexpr Word kOuterWords[] = {
    {"ADAPTER", Tok::Adapter},     {"WINDOW_MODE", Tok::WindowMode}, {"SCREEN_SIZE", Tok::ScreenSize},
    {"SCREEN_HZ", Tok::ScreenHz},  {"ASPECT", Tok::Aspect},          {"TOTAL_VOL", Tok::TotalVol},
    {"BGM_VOL", Tok::BgmVol},      {"SE_VOL", Tok::SeVol},           {"D3DSE_VOL", Tok::D3dseVol},
    {"TRUE", Tok::True},           {"FALSE", Tok::False},            {"KEYBOARD", Tok::Keyboard},
    {"JOYPAD", Tok::Joypad},       {"FONT", Tok::Font},
};
constexpr Word kKeyWords[] = {
    {"SHOT", Tok::Shot}, {"TRANS", Tok::Trans}, {"CAPTURE", Tok::Capture}, {"GUARD", Tok::Guard},
    {"UP", Tok::Up},     {"LEFT", Tok::Left},   {"DOWN", Tok::Down},       {"RIGHT", Tok::Right},
    {"PAUSE", Tok::Pause}, {"LOCKON", Tok::LockOn},
};
constexpr Word kPadWords[] = {
    {"PAUSE", Tok::Pause}, {"SHOT", Tok::Shot},     {"TRANS", Tok::Trans},
    {"CAPTURE", Tok::Capture}, {"LOCKON", Tok::LockOn}, {"GUARD", Tok::Guard},
};

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isWhiteSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
bool isKeyNameByte(unsigned char c) { return c == 0x21 || (c >= 0x27 && c <= 0x7A); }
using host::text::isLeadByte;
using host::text::isTrailByte;

// Length of the font-name character at `at` (0 when none): printable ASCII but
// the space, '"', "'", '=', '\\' and '~', a half-width katakana byte or a
// double-byte character. A space only continues a run.
std::size_t fontCharLength(const std::string& text, std::size_t at, bool first) {
  if (at >= text.size()) return 0;
  const auto c = static_cast<unsigned char>(text[at]);
  if (c == ' ') return first ? 0 : 1;
  if (c >= 0x21 && c <= 0x7E) return std::strchr("\"'=\\~", c) ? 0 : 1;
  if (c >= 0xA1 && c <= 0xDF) return 1;
  if (isLeadByte(c) && at + 1 < text.size() && isTrailByte(static_cast<unsigned char>(text[at + 1]))) return 2;
  return 0;
}

class Scanner {
 public:
  explicit Scanner(const std::string& text) : text_(text) { states_.push_back(State::Outer); }

  int line() const { return line_; }
  std::int32_t number() const { return number_; }
  std::uint8_t keyCode() const { return key_code_; }
  // Whether the last key name names a key (keyCode is its code).
  bool keyKnown() const { return key_known_; }
  // The last font text or key name.
  const std::string& text() const { return token_text_; }
  // The first line with bytes that start no token (white space and comments
  // aside), 0 while there is none.
  int unplacedLine() const { return unplaced_line_; }

  Tok next() {
    while (pos_ < text_.size()) {
      const unsigned char c = byte(pos_);
      switch (states_.back()) {
        case State::Outer:
          if (c == '#') { enter(State::Comment); ++pos_; continue; }
          if (c == '\n') { ++line_; ++pos_; continue; }
          if (const Word* w = longestWord(kOuterWords, std::size(kOuterWords))) {
            pos_ += std::strlen(w->text);
            if (w->tok == Tok::Keyboard) enter(State::KeyBlock);
            if (w->tok == Tok::Joypad) enter(State::PadBlock);
            if (w->tok == Tok::Font) enter(State::FontLine);
            return w->tok;
          }
          if (Tok t = punctuation(c, "=(),:%\""); t != Tok::End) return t;
          if (isDigit(c)) return scanNumber();
          break;
        case State::KeyBlock:
          if (c == '#') { enter(State::Comment); ++pos_; continue; }
          if (c == '\n') { ++line_; ++pos_; continue; }
          if (const Word* w = longestWord(kKeyWords, std::size(kKeyWords))) {
            pos_ += std::strlen(w->text);
            return w->tok;
          }
          if (c == '}') { leave(); ++pos_; return Tok::RBrace; }
          if (c == '"') { enter(State::KeyName); ++pos_; return Tok::Quote; }
          if (Tok t = punctuation(c, "={"); t != Tok::End) return t;
          break;
        case State::KeyName:
          if (c == '\n') { ++line_; ++pos_; continue; }
          if (c == '"') { leave(); ++pos_; return Tok::Quote; }
          if (isKeyNameByte(c)) return scanKeyName();
          break;
        case State::PadBlock:
          if (c == '#') { enter(State::Comment); ++pos_; continue; }
          if (c == '\n') { ++line_; ++pos_; continue; }
          if (const Word* w = longestWord(kPadWords, std::size(kPadWords))) {
            pos_ += std::strlen(w->text);
            return w->tok;
          }
          if (text_.compare(pos_, 7, "BUTTON_") == 0 && pos_ + 7 < text_.size() && isDigit(byte(pos_ + 7))) {
            pos_ += 7;
            return scanDigits();
          }
          if (c == '}') { leave(); ++pos_; return Tok::RBrace; }
          if (Tok t = punctuation(c, "={"); t != Tok::End) return t;
          break;
        case State::FontLine:
          if (c == '\n') { ++line_; ++pos_; leave(); continue; }
          if (Tok t = punctuation(c, "=\""); t != Tok::End) return t;
          if (std::size_t n = fontChar(pos_, true)) return scanFontText(n);
          break;
        case State::Comment:
          if (c == '\n') { ++line_; ++pos_; leave(); continue; }
          break;
      }
      // A byte that starts no token of the state is skipped; unless it is
      // white space or in a comment, it is text the grammar cannot place.
      if (states_.back() != State::Comment && !isWhiteSpace(c) && unplaced_line_ == 0)
        unplaced_line_ = line_;
      ++pos_;
    }
    return Tok::End;
  }

 private:
  unsigned char byte(std::size_t at) const { return static_cast<unsigned char>(text_[at]); }
  void enter(State s) { states_.push_back(s); }
  void leave() {
    if (states_.size() > 1) states_.pop_back();
  }

  const Word* longestWord(const Word* words, std::size_t count) const {
    const Word* best = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t n = std::strlen(words[i].text);
      if (text_.compare(pos_, n, words[i].text) == 0 && (!best || n > std::strlen(best->text))) best = &words[i];
    }
    return best;
  }

  Tok punctuation(unsigned char c, const char* allowed) {
    if (!std::strchr(allowed, c) || c == 0) return Tok::End;
    ++pos_;
    switch (c) {
      case '=': return Tok::Eq;
      case '(': return Tok::LParen;
      case ')': return Tok::RParen;
      case ',': return Tok::Comma;
      case ':': return Tok::Colon;
      case '%': return Tok::Percent;
      case '{': return Tok::LBrace;
      default: return Tok::Quote;
    }
  }

  // "0" alone, or a digit 1..9 and any digits after it: a leading zero ends
  // the number at once.
  Tok scanNumber() {
    if (byte(pos_) == '0') {
      ++pos_;
      number_ = 0;
      return Tok::Number;
    }
    return scanDigits();
  }

  // Values past 32 bits are held at the largest one rather than wrapping.
  Tok scanDigits() {
    std::int64_t value = 0;
    while (pos_ < text_.size() && isDigit(byte(pos_))) {
      value = value * 10 + (byte(pos_) - '0');
      if (value > std::numeric_limits<std::int32_t>::max()) value = std::numeric_limits<std::int32_t>::max();
      ++pos_;
    }
    number_ = static_cast<std::int32_t>(value);
    return Tok::Number;
  }

  Tok scanKeyName() {
    const std::size_t begin = pos_;
    while (pos_ < text_.size() && isKeyNameByte(byte(pos_))) ++pos_;
    token_text_ = text_.substr(begin, pos_ - begin);
    key_code_ = 0;
    key_known_ = configKeyCode(token_text_, &key_code_);
    return Tok::KeyCode;
  }

  std::size_t fontChar(std::size_t at, bool first) const { return fontCharLength(text_, at, first); }

  Tok scanFontText(std::size_t firstLength) {
    const std::size_t begin = pos_;
    pos_ += firstLength;
    while (std::size_t n = fontChar(pos_, false)) pos_ += n;
    token_text_ = text_.substr(begin, pos_ - begin);
    return Tok::Text;
  }

  const std::string& text_;
  std::size_t pos_ = 0;
  int line_ = 1;
  std::vector<State> states_;
  std::int32_t number_ = 0;
  std::uint8_t key_code_ = 0;
  bool key_known_ = false;
  std::string token_text_;
  int unplaced_line_ = 0;
};

struct SyntaxError {};

// A value the game cannot use (a zero screen side, a zero in the aspect, a pad
// button the pad driver does not read): the statement stores the field's
// default instead and writes one error-log entry, and the parse goes on.
void reportOutOfRange(int line, const char* statement) {
  const std::string text =
      "config.dat(" + std::to_string(line) + "): " + statement + " is out of range; the default is used";
  rk::debug::writeErrorLog("QV21_SOURCE/common/config_parser", __LINE__, text.c_str());
}

bool validScreenSide(std::int32_t side) { return side >= 1 && side <= kConfigMaxScreenSide; }

// An entry of a key or pad block the game does not take (an arrow for an
// action, a key or button the file already gave another action): one
// error-log entry; the action keeps what it has, and the parse goes on.
void reportIgnored(int line, const char* block, const char* action, const std::string& why) {
  const std::string text = "config.dat(" + std::to_string(line) + "): " + block + " " + action + " " + why +
                           "; the entry is ignored";
  rk::debug::writeErrorLog("QV21_SOURCE/common/config_parser", __LINE__, text.c_str());
}

bool isArrowKey(std::uint8_t code) {
  for (const char* name : {"Up", "Down", "Left", "Right"}) {
    const rk::controller::KeyName* key = rk::controller::findKeyByName(name);
    if (key && key->code == code) return true;
  }
  return false;
}

std::uint8_t escapeKey() {
  const rk::controller::KeyName* key = rk::controller::findKeyByName("Escape");
  return key ? key->code : 0;
}

// The six game actions' keys, or their pad buttons, as one block of the
// file places them. They start distinct (the defaults), and stay so: a
// value another action holds is swapped with the placed action's own, as
// the controls screen swaps them, unless the other may not hold that one
// (Escape is PAUSE's alone): the entry is then refused, as the controls
// screen refuses it. A value an earlier entry of the same file placed on
// another action is refused too, since the file then gives it to two
// actions. A file the game wrote names each action once, and reads back
// exactly as written.
class ActionSlots {
 public:
  static constexpr int kCount = 6;
  static constexpr int kPause = 5;
  static constexpr const char* kNames[kCount] = {"SHOT", "TRANS", "CAPTURE", "GUARD", "LOCKON", "PAUSE"};

  enum class Placed { Stored, HolderPlaced, HolderCannotTakeOwn };

  // `noneValue`, when not negative, is a value any number of actions may
  // hold (key code 0: no key); `pauseOnly`, when not negative, a value no
  // action but PAUSE may hold.
  ActionSlots(const std::array<std::uint8_t*, kCount>& fields, int noneValue, int pauseOnly)
      : fields_(fields), none_(noneValue), pause_only_(pauseOnly) {}

  // The action of a block's item, -1 for the direction keys.
  static int indexOf(Tok t) {
    switch (t) {
      case Tok::Shot: return 0;
      case Tok::Trans: return 1;
      case Tok::Capture: return 2;
      case Tok::Guard: return 3;
      case Tok::LockOn: return 4;
      case Tok::Pause: return kPause;
      default: return -1;
    }
  }

  // The action that holds `value` now (by default or by the file), or null.
  const char* holder(std::uint8_t value) const {
    for (int action = 0; action < kCount; ++action)
      if (*fields_[action] == value) return kNames[action];
    return nullptr;
  }

  // Whether `action` may hold `value` at all.
  bool mayHold(int action, std::uint8_t value) const { return action == kPause || value != pause_only_; }

  // Stored, or why not, with the action holding `value` in `holderName`;
  // nothing changed then.
  Placed place(int action, std::uint8_t value, const char** holderName) {
    std::uint8_t& own = *fields_[action];
    if (value != none_) {
      for (int other = 0; other < kCount; ++other) {
        if (other == action || *fields_[other] != value) continue;
        *holderName = kNames[other];
        if (placed_[other]) return Placed::HolderPlaced;
        if (!mayHold(other, own)) return Placed::HolderCannotTakeOwn;
        *fields_[other] = own;
        break;
      }
    }
    own = value;
    placed_[action] = true;
    return Placed::Stored;
  }

 private:
  std::array<std::uint8_t*, kCount> fields_;
  int none_;
  int pause_only_;
  bool placed_[kCount] = {};
};

class Parser {
 public:
  Parser(const std::string& text, ConfigRecord& record)
      : scanner_(text),
        record_(record),
        keys_({&record.key_shot, &record.key_trans, &record.key_capture, &record.key_guard, &record.key_lockon,
               &record.key_pause},
              0, escapeKey()),
        pads_({&record.pad_shot, &record.pad_trans, &record.pad_capture, &record.pad_guard, &record.pad_lockon,
               &record.pad_pause},
              -1, -1) {}

  int line() const { return scanner_.line(); }
  int unplacedLine() const { return scanner_.unplacedLine(); }

  // The statements read whole so far.
  int statements() const { return statements_; }
  // Whether the token the parse stopped at is the end of the text.
  bool atEnd() const { return current_ == Tok::End; }

  void run() {
    advance();
    while (current_ != Tok::End) {
      statement();
      ++statements_;
      advance();
    }
  }

 private:
  void advance() { current_ = scanner_.next(); }
  void need(Tok t) {
    advance();
    if (current_ != t) throw SyntaxError{};
  }
  std::int32_t needNumber() {
    need(Tok::Number);
    return scanner_.number();
  }
  float percent() {
    need(Tok::Eq);
    const std::int32_t n = needNumber();
    need(Tok::Percent);
    return static_cast<float>(n) / 100.0f;
  }

  void statement() {
    switch (current_) {
      case Tok::Adapter: need(Tok::Eq); record_.adapter = needNumber(); return;
      case Tok::WindowMode:
        need(Tok::Eq);
        advance();
        if (current_ != Tok::True && current_ != Tok::False) throw SyntaxError{};
        record_.window_mode = current_ == Tok::True ? 1 : 0;
        return;
      case Tok::ScreenSize: {
        need(Tok::Eq);
        need(Tok::LParen);
        const std::int32_t width = needNumber();
        need(Tok::Comma);
        const std::int32_t height = needNumber();
        need(Tok::RParen);
        if (validScreenSide(width) && validScreenSide(height)) {
          record_.width = width;
          record_.height = height;
        } else {
          reportOutOfRange(line(), "SCREEN_SIZE");
          record_.width = defaultConfigRecord().width;
          record_.height = defaultConfigRecord().height;
        }
        return;
      }
      case Tok::ScreenHz: need(Tok::Eq); record_.refresh = needNumber(); return;
      case Tok::Aspect: {
        need(Tok::Eq);
        const std::int32_t first = needNumber();
        need(Tok::Colon);
        const std::int32_t second = needNumber();
        if (first > 0 && second > 0) {
          record_.aspect = static_cast<float>(second) / static_cast<float>(first);
        } else {
          reportOutOfRange(line(), "ASPECT");
          record_.aspect = defaultConfigRecord().aspect;
        }
        return;
      }
      case Tok::TotalVol: record_.total_volume = percent(); return;
      case Tok::BgmVol: record_.bgm_volume = percent(); return;
      case Tok::SeVol: record_.se_volume = percent(); return;
      case Tok::D3dseVol: record_.d3dse_volume = percent(); return;
      case Tok::Keyboard: keyBlock(); return;
      case Tok::Joypad: padBlock(); return;
      case Tok::Font: font(); return;
      default: throw SyntaxError{};
    }
  }

  std::uint8_t* keyField(Tok t) {
    switch (t) {
      case Tok::Shot: return &record_.key_shot;
      case Tok::Trans: return &record_.key_trans;
      case Tok::Capture: return &record_.key_capture;
      case Tok::Guard: return &record_.key_guard;
      case Tok::Up: return &record_.key_up;
      case Tok::Left: return &record_.key_left;
      case Tok::Down: return &record_.key_down;
      case Tok::Right: return &record_.key_right;
      case Tok::Pause: return &record_.key_pause;
      case Tok::LockOn: return &record_.key_lockon;
      default: return nullptr;
    }
  }

  template <class Record>
  static auto padField(Record& r, Tok t) -> decltype(&r.pad_shot) {
    switch (t) {
      case Tok::Shot: return &r.pad_shot;
      case Tok::Trans: return &r.pad_trans;
      case Tok::Capture: return &r.pad_capture;
      case Tok::Guard: return &r.pad_guard;
      case Tok::LockOn: return &r.pad_lockon;
      case Tok::Pause: return &r.pad_pause;
      default: return nullptr;
    }
  }

  // KEYBOARD = { item ... }, at least one item.
  void keyBlock() {
    need(Tok::Eq);
    need(Tok::LBrace);
    advance();
    do {
      const Tok item = current_;
      std::uint8_t* field = keyField(item);
      if (!field) throw SyntaxError{};
      need(Tok::Eq);
      need(Tok::Quote);
      need(Tok::KeyCode);
      const bool known = scanner_.keyKnown();
      const std::uint8_t code = scanner_.keyCode();
      const std::string name = scanner_.text();
      need(Tok::Quote);
      if (known)
        storeKey(item, field, code);
      else
        reportIgnored(line(), "KEYBOARD", itemName(item), "= \"" + shortened(name) + "\" names no key");
      advance();
    } while (current_ != Tok::RBrace);
  }

  // "JOYPAD BUTTON_12 = SHOT": a pad item as the file writes it.
  static std::string padItemText(std::int32_t button, Tok item) {
    char number[16];
    std::snprintf(number, sizeof number, "%.2d", button);
    return std::string("JOYPAD BUTTON_") + number + " = " + itemName(item);
  }

  // JOYPAD = { BUTTON_nn = NAME ... }, at least one item.
  void padBlock() {
    need(Tok::Eq);
    need(Tok::LBrace);
    advance();
    do {
      if (current_ != Tok::Number) throw SyntaxError{};
      const std::int32_t button = scanner_.number();
      need(Tok::Eq);
      advance();
      // Only the six actions have pad buttons. The slot index is checked
      // where it is used, not through padField agreeing with indexOf.
      const int action = ActionSlots::indexOf(current_);
      if (action < 0) throw SyntaxError{};
      std::uint8_t index = *padField(defaultConfigRecord(), current_);
      if (button >= 1 && button <= kConfigPadButtonCount)
        index = static_cast<std::uint8_t>(button - 1);
      else
        reportOutOfRange(line(), padItemText(button, current_).c_str());
      const char* holder = nullptr;
      if (pads_.place(action, index, &holder) != ActionSlots::Placed::Stored)
        reportIgnored(line(), "JOYPAD", ActionSlots::kNames[action], std::string("is the button ") + holder + " has");
      advance();
    } while (current_ != Tok::RBrace);
  }

  static const char* itemName(Tok item) {
    switch (item) {
      case Tok::Up: return "UP";
      case Tok::Left: return "LEFT";
      case Tok::Down: return "DOWN";
      case Tok::Right: return "RIGHT";
      default: return ActionSlots::kNames[ActionSlots::indexOf(item)];
    }
  }

  // The direction whose key is `code` now, or null.
  const char* directionHolding(std::uint8_t code) {
    for (Tok t : {Tok::Up, Tok::Left, Tok::Down, Tok::Right})
      if (*keyField(t) == code) return itemName(t);
    return nullptr;
  }

  // A key name as the error log shows it: a long one is cut.
  static std::string shortened(const std::string& name) {
    constexpr std::size_t kShown = 40;
    return name.size() <= kShown ? name : name.substr(0, kShown) + "...";
  }

  // The directions and the actions never share a key: a key one of them
  // holds is refused to the other. An action takes what the controls screen
  // gives it and nothing else: no arrow, no direction's key, and Escape for
  // PAUSE only; among the actions a key goes through the action slots. The
  // directions may share a key. A refused entry moves nothing.
  void storeKey(Tok item, std::uint8_t* field, std::uint8_t code) {
    const int action = ActionSlots::indexOf(item);
    const char* name = itemName(item);
    if (action < 0) {
      if (const char* holder = keys_.holder(code))
        reportIgnored(line(), "KEYBOARD", name, std::string("is the key ") + holder + " has");
      else
        *field = code;
      return;
    }
    const char* holder = nullptr;
    if (isArrowKey(code)) {
      reportIgnored(line(), "KEYBOARD", name, "is an arrow key");
    } else if (!keys_.mayHold(action, code)) {
      reportIgnored(line(), "KEYBOARD", name, "is Escape, which only PAUSE takes");
    } else if ((holder = directionHolding(code))) {
      reportIgnored(line(), "KEYBOARD", name, std::string("is the key ") + holder + " has");
    } else {
      switch (keys_.place(action, code, &holder)) {
        case ActionSlots::Placed::Stored:
          break;
        case ActionSlots::Placed::HolderPlaced:
          reportIgnored(line(), "KEYBOARD", name, std::string("is the key ") + holder + " has");
          break;
        case ActionSlots::Placed::HolderCannotTakeOwn:
          reportIgnored(line(), "KEYBOARD", name,
                        std::string("is the key ") + holder + " has, and " + holder + " cannot take Escape");
          break;
      }
    }
  }

  void font() {
    need(Tok::Eq);
    need(Tok::Quote);
    advance();
    if (current_ == Tok::Quote) {
      record_.font_name[0] = '\0';
      return;
    }
    if (current_ != Tok::Text) throw SyntaxError{};
    const std::string name = scanner_.text();
    need(Tok::Quote);
    storeFontName(name);
  }

  // The field holds 31 bytes: a longer name is cut before the character that
  // would not fit whole, never inside a double-byte character.
  void storeFontName(const std::string& name) {
    const std::size_t length = host::text::fitLength(name, sizeof record_.font_name - 1);
    std::memcpy(record_.font_name, name.data(), length);
    record_.font_name[length] = '\0';
  }

  Scanner scanner_;
  ConfigRecord& record_;
  ActionSlots keys_, pads_;
  Tok current_ = Tok::End;
  int statements_ = 0;
};

}  // namespace

bool configActionMayHaveKey(bool pause, std::uint8_t code) {
  return !isArrowKey(code) && (pause || code != escapeKey());
}

std::string fontNameTheFileReads(const std::string& name) {
  std::string kept;
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t length = fontCharLength(name, at, kept.empty());
    if (length) kept.append(name, at, length);
    at += length ? length : 1;
  }
  kept.resize(host::text::fitLength(kept, sizeof ConfigRecord::font_name - 1));
  return kept;
}

bool parseConfigText(const std::string& text, ConfigRecord& record, host::ui::Window* owner, std::string* fault) {
  Parser parser(text, record);
  try {
    parser.run();
    // Text with no statement at all: nothing of the settings is there (a
    // file cut before its first one, or filled with bytes that read as none).
    if (fault && parser.statements() == 0)
      *fault = "holds no setting";
    else if (fault && parser.unplacedLine() != 0)
      *fault = "holds text no setting takes, at line " + std::to_string(parser.unplacedLine());
    return true;
  } catch (const SyntaxError&) {
    const std::string line = std::to_string(parser.line());
    // A statement left open at the end of the text: the file was cut short.
    if (fault)
      *fault = parser.atEnd() ? "cut short: it ends inside a statement, at line " + line : "syntax error at line " + line;
    char message[64];
    std::snprintf(message, sizeof message, "%s : (%d)", "syntax error", parser.line());
    host::ui::messageBox(owner, message, "コンフィグエラー", host::ui::MB_OK | host::ui::MB_ICONERROR);
    return false;
  }
}

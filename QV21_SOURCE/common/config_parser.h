// The reader of "config.dat": a scanner with lexical states (outer, key block,
// key name, pad block, font line, comment) and a parser of the flat statement
// list. Each statement is stored as soon as its last token is read; the first
// token no statement allows ends the parse with one message box.
#pragma once
#include <cstdint>
#include <string>

#include "common/config_record.h"

namespace host::ui { class Window; }

// Parses `text` (line ends already LF) into `record`. False after a syntax
// error, which has been shown as "syntax error : (line)" owned by `owner`.
// `fault`, when given, gets what the text showed wrong for the error log, in
// a few words: a statement cut short by the end of the text, a syntax error,
// text no statement takes (bytes the scanner skips, white space and comments
// aside), each with its first line, or no statement at all; it is left alone
// otherwise. An entry of a key or pad block the game cannot use (a name no
// key has, a key or button another action or direction holds, an action's
// key the controls screen would refuse it, a button the pads do not have) is
// logged by itself, one error-log entry with its line; it leaves its field,
// and every other, as it was.
bool parseConfigText(const std::string& text, ConfigRecord& record, host::ui::Window* owner,
                     std::string* fault = nullptr);

// Whether an action may have the key `code` (`pause`: the action is PAUSE)
// apart from the directions' keys, as the controls screen and the file agree:
// no arrow, and Escape for PAUSE only.
bool configActionMayHaveKey(bool pause, std::uint8_t code);

// The font name as the file can hold it, so that it reads back the same: the
// characters the font statement does not take (quotes, '=', '\\', '~',
// control bytes, a broken double-byte character, leading spaces) are dropped
// and the rest is cut to the record's 31 bytes, never inside a character.
std::string fontNameTheFileReads(const std::string& name);

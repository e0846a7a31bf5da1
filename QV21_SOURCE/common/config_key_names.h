// The key names of "config.dat", and the names CONTROLS shows for keys. The
// file's names are the key-name table's, but for the two keys whose table
// name an earlier row also has (Right Alt shares "Alt(left)" with Left Alt,
// the Yen key "\" with the backslash key): a lookup by that name finds the
// earlier key, so the file writes names of its own for those two and reads
// them back. CONTROLS shows the file's name, spelled out where the game font
// cannot draw it. The reader and the writer of the file, and CONTROLS, go
// through these functions only.
#pragma once
#include <cstdint>
#include <string>

// The name the file writes for `code`, which reads back as `code`; null for a
// code no key has (0 among them): such a key is never written.
const char* configKeyName(std::uint8_t code);

// The key a name of the file stands for, ignoring ASCII case: the file's own
// names and the spelled-out names CONTROLS shows first, then the key-name
// table's (so "Alt(left)" and "\" read as the table's first rows, as they
// always did). False for no key.
bool configKeyCode(const std::string& name, std::uint8_t* code);

// The name CONTROLS shows for `code`: the file's name, but for the keys whose
// file name holds a character the game font has no glyph of its own for (the
// apostrophe, the grave accent, '@', and '\', which the font draws as the
// yen sign), a spelled-out name that the file reads as the same key. No two
// keys show the same name. Null where the file has no name.
const char* configKeyLabel(std::uint8_t code);

// The key names of "config.dat". They are the key-name table's, but for the
// two keys whose table name an earlier row also has (Right Alt shares
// "Alt(left)" with Left Alt, the Yen key "\" with the backslash key): a
// lookup by that name finds the earlier key, so the file writes names of its
// own for those two and reads them back. The reader and the writer of the
// file go through these two functions only.
#pragma once
#include <cstdint>
#include <string>

// The name the file writes for `code`, which reads back as `code`; null for a
// code no key has (0 among them): such a key is never written.
const char* configKeyName(std::uint8_t code);

// The key a name of the file stands for, ignoring ASCII case: the file's own
// names first, then the key-name table's (so "Alt(left)" and "\" read as
// the table's first rows, as they always did). False for no key.
bool configKeyCode(const std::string& name, std::uint8_t* code);

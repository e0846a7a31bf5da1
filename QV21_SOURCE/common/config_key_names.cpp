#include "common/config_key_names.h"

#include <strings.h>

#include <iterator>

#include "ctrl/rk_key_name_table.h"

namespace {

struct OwnName {
  const char* name;
  std::uint8_t code;
};

// Names no row of the key-name table has, for the keys the table cannot name
// apart from an earlier row.
constexpr OwnName kOwnNames[] = {
    {"Alt(right)", 0xB8},
    {"Yen", 0x7D},
};

// The names CONTROLS shows for keys whose file name the game font cannot
// draw; the file reads them too, and keeps writing its own.
constexpr OwnName kSpelledNames[] = {
    {"Apostrophe", 0x28},
    {"Grave", 0x29},
    {"Backslash", 0x2B},
    {"At(NEC_PC-98)", 0x91},
};

const OwnName* byName(const OwnName* names, std::size_t count, const std::string& name) {
  for (std::size_t i = 0; i < count; ++i)
    if (strcasecmp(names[i].name, name.c_str()) == 0) return &names[i];
  return nullptr;
}

const char* nameOf(const OwnName* names, std::size_t count, std::uint8_t code) {
  for (std::size_t i = 0; i < count; ++i)
    if (names[i].code == code) return names[i].name;
  return nullptr;
}

}  // namespace

const char* configKeyName(std::uint8_t code) {
  if (const char* own = nameOf(kOwnNames, std::size(kOwnNames), code)) return own;
  const rk::controller::KeyName* key = rk::controller::findKeyByCode(code);
  if (!key) return nullptr;
  // A name the reader would take for another key is never written.
  std::uint8_t readBack = 0;
  return configKeyCode(key->name, &readBack) && readBack == code ? key->name : nullptr;
}

bool configKeyCode(const std::string& name, std::uint8_t* code) {
  const OwnName* own = byName(kOwnNames, std::size(kOwnNames), name);
  if (!own) own = byName(kSpelledNames, std::size(kSpelledNames), name);
  if (own) {
    *code = own->code;
    return true;
  }
  const rk::controller::KeyName* key = rk::controller::findKeyByName(name.c_str());
  if (!key) return false;
  *code = key->code;
  return true;
}

const char* configKeyLabel(std::uint8_t code) {
  if (const char* spelled = nameOf(kSpelledNames, std::size(kSpelledNames), code)) return spelled;
  return configKeyName(code);
}

#include "common/config_key_names.h"

#include <strings.h>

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

}  // namespace

const char* configKeyName(std::uint8_t code) {
  for (const OwnName& own : kOwnNames)
    if (own.code == code) return own.name;
  const rk::controller::KeyName* key = rk::controller::findKeyByCode(code);
  if (!key) return nullptr;
  // A name the reader would take for another key is never written.
  std::uint8_t readBack = 0;
  return configKeyCode(key->name, &readBack) && readBack == code ? key->name : nullptr;
}

bool configKeyCode(const std::string& name, std::uint8_t* code) {
  for (const OwnName& own : kOwnNames) {
    if (strcasecmp(own.name, name.c_str()) == 0) {
      *code = own.code;
      return true;
    }
  }
  const rk::controller::KeyName* key = rk::controller::findKeyByName(name.c_str());
  if (!key) return false;
  *code = key->code;
  return true;
}

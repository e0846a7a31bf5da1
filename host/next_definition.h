// The library's own definition of a function that the host defines in front
// of it for every caller in the process: the next definition after this
// program's; null where there is none.
#pragma once
#include <dlfcn.h>

namespace host {

template <class Function>
Function nextDefinition(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace host

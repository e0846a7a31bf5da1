// Binds a loaded library's references to a function anew: as if the library
// had found that function by its own means (dlopen and dlsym of another
// library) and not through the program's symbols, which come first.
#pragma once

namespace keyboardtest {

// Points every reference that the loaded library whose file name contains
// `library` makes to `symbol` at `definition`. Returns how many it changed
// (0: no such library, or it names no such symbol). The pages changed stay
// writable.
int rebind(const char* library, const char* symbol, void* definition);

}  // namespace keyboardtest

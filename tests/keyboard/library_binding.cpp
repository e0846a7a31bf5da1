/*
 * Walks the loaded objects with dl_iterate_phdr and overwrites, in the first one whose name
 * matches, the slots through which it reaches a given symbol. The visitor collects the tables from
 * the dynamic section and hands each relocation table to the rewriting step. One search record
 * passes through the whole walk, carrying the request in and the count of changed slots out.
 */
#include "keyboard/library_binding.h"

#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace keyboardtest {
namespace {

struct Search {
  const char* library;
  const char* symbol;
  void* definition;
  int changed = 0;
};

// A table's address from the dynamic section: most loaders have moved it by
// the library's base already, a few leave it as linked.
ElfW(Addr) loaded(const dl_phdr_info* info, ElfW(Addr) address) {
  // With the library at 0x7f0000000000, 0x3a8 lies below the base and becomes 0x7f00000003a8,
  // while 0x7f00000003a8 is returned unchanged.
  return address < info->dlpi_addr ? address + info->dlpi_addr : address;
}

// Rebinds the references of one relocation table (`size` bytes at `table`).
void rebindTable(const dl_phdr_info* info, Search& search, const ElfW(Rela)* table, std::size_t size,
                 const ElfW(Sym)* symbols, const char* names) {
  const long page = sysconf(_SC_PAGESIZE);
  for (std::size_t i = 0; i < size / sizeof *table; ++i) {
    const ElfW(Sym)& symbol = symbols[ELF64_R_SYM(table[i].r_info)];
    // Symbol index 0 means the relocation names no symbol, so it is passed over before its name is
    // compared.
    if (ELF64_R_SYM(table[i].r_info) == 0 || std::strcmp(names + symbol.st_name, search.symbol) != 0) continue;
    auto* const slot = reinterpret_cast<void**>(info->dlpi_addr + table[i].r_offset);
    // The slot may be read-only once bound (RELRO).
    void* const start = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(slot) & ~std::uintptr_t(page - 1));
    // mprotect works on whole pages, hence the rounding down: with 4096-byte pages, a slot at
    // 0x5fd8 gives 0x5000. If it fails, the slot keeps its old target and isn't counted.
    if (mprotect(start, std::size_t(page), PROT_READ | PROT_WRITE) != 0) continue;
    *slot = search.definition;
    ++search.changed;
  }
}

int visit(dl_phdr_info* info, std::size_t, void* data) {
  Search& search = *static_cast<Search*>(data);
  if (!info->dlpi_name || !std::strstr(info->dlpi_name, search.library)) return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    if (info->dlpi_phdr[i].p_type != PT_DYNAMIC) continue;
    const ElfW(Rela)* relocations = nullptr;
    const ElfW(Rela)* jumps = nullptr;
    std::size_t relocationsSize = 0, jumpsSize = 0;
    const ElfW(Sym)* symbols = nullptr;
    const char* names = nullptr;
    // Entries may come in any order, so all are gathered before a table is walked.
    for (auto* entry = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
         entry->d_tag != DT_NULL; ++entry) {
      switch (entry->d_tag) {
        case DT_RELA: relocations = reinterpret_cast<const ElfW(Rela)*>(loaded(info, entry->d_un.d_ptr)); break;
        case DT_RELASZ: relocationsSize = entry->d_un.d_val; break;
        case DT_JMPREL: jumps = reinterpret_cast<const ElfW(Rela)*>(loaded(info, entry->d_un.d_ptr)); break;
        case DT_PLTRELSZ: jumpsSize = entry->d_un.d_val; break;
        case DT_SYMTAB: symbols = reinterpret_cast<const ElfW(Sym)*>(loaded(info, entry->d_un.d_ptr)); break;
        case DT_STRTAB: names = reinterpret_cast<const char*>(loaded(info, entry->d_un.d_ptr)); break;
        default: break;
      }
    }
    if (!symbols || !names) return 0;
    if (relocations) rebindTable(info, search, relocations, relocationsSize, symbols, names);
    // Calls through the PLT have their relocations here, apart from the other references.
    if (jumps) rebindTable(info, search, jumps, jumpsSize, symbols, names);
  }
  // Nonzero ends the walk, so later matches stay untouched.
  return 1;
}

}  // namespace

int rebind(const char* library, const char* symbol, void* definition) {
  Search search{library, symbol, definition};
  dl_iterate_phdr(visit, &search);
  return search.changed;
}

}  // namespace keyboardtest

/*
 * Walks the loaded ELF objects and overwrites the pointer slots through which they call or
 * reference the named functions. For each object the program headers lead to the dynamic section,
 * that section to the symbol, string and relocation tables, and each matching relocation to one
 * slot. Names decide the match, without symbol versions. A repeated run stores the same values
 * again, so it can follow each library load.
 */
#include "crashmail/got_patch.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace crashmail {
namespace {

// Carries the arguments through the void pointer of dl_iterate_phdr(). own_base is the load
// address of the object holding this code, which is left unpatched so that its own calls still
// reach the real functions.
struct Patch_Job {
  const Got_Redirect* redirects;
  int count;
  std::uintptr_t own_base;
};

// Slots inside the RELRO range are read-only once relocation is done, so their page is made
// writable for the store and read-only again afterwards. If it cannot be made writable, the slot
// keeps its old target.
void write_slot(std::uintptr_t slot, void* value, std::uintptr_t relro_from, std::uintptr_t relro_to) {
  const bool protected_slot = slot >= relro_from && slot < relro_to;
  const auto page_size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  void* page = reinterpret_cast<void*>(slot & ~(page_size - 1));
  if (protected_slot && ::mprotect(page, page_size, PROT_READ | PROT_WRITE) != 0) return;
  *reinterpret_cast<void**>(slot) = value;
  if (protected_slot) ::mprotect(page, page_size, PROT_READ);
}

// Returning 0 makes dl_iterate_phdr() go on to the next object, so an object that is skipped does
// not end the walk.
int patch_object(dl_phdr_info* info, std::size_t, void* arg) {
  auto& job = *static_cast<Patch_Job*>(arg);
  const std::uintptr_t base = info->dlpi_addr;
  if (base == job.own_base || info->dlpi_name == nullptr) return 0;
  if (std::strstr(info->dlpi_name, "linux-vdso") != nullptr) return 0;
  const ElfW(Dyn)* dynamic = nullptr;
  std::uintptr_t relro_from = 0, relro_to = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type == PT_DYNAMIC) dynamic = reinterpret_cast<const ElfW(Dyn)*>(base + ph.p_vaddr);
    if (ph.p_type == PT_GNU_RELRO) {
      relro_from = base + ph.p_vaddr;
      relro_to = relro_from + ph.p_memsz;
    }
  }
  if (dynamic == nullptr) return 0;
  const ElfW(Sym)* symbols = nullptr;
  const char* strings = nullptr;
  const ElfW(Rela)* tables[2] = {};
  std::size_t sizes[2] = {};
  // The dynamic linker has already turned these entries into run-time addresses.
  for (const ElfW(Dyn)* d = dynamic; d->d_tag != DT_NULL; ++d) {
    switch (d->d_tag) {
      case DT_SYMTAB: symbols = reinterpret_cast<const ElfW(Sym)*>(d->d_un.d_ptr); break;
      case DT_STRTAB: strings = reinterpret_cast<const char*>(d->d_un.d_ptr); break;
      case DT_JMPREL: tables[0] = reinterpret_cast<const ElfW(Rela)*>(d->d_un.d_ptr); break;
      case DT_PLTRELSZ: sizes[0] = d->d_un.d_val; break;
      case DT_RELA: tables[1] = reinterpret_cast<const ElfW(Rela)*>(d->d_un.d_ptr); break;
      case DT_RELASZ: sizes[1] = d->d_un.d_val; break;
      default: break;
    }
  }
  if (symbols == nullptr || strings == nullptr) return 0;
  for (int t = 0; t < 2; ++t) {
    if (tables[t] == nullptr) continue;
    // The table sizes are in bytes: 240 bytes of 24-byte entries give 10 relocations.
    for (std::size_t i = 0; i < sizes[t] / sizeof(ElfW(Rela)); ++i) {
      const ElfW(Rela)& rela = tables[t][i];
      const auto type = ELF64_R_TYPE(rela.r_info);
      // JUMP_SLOT entries serve calls through the PLT and GLOB_DAT entries serve addresses loaded
      // from the table; both hold a plain function address that can be replaced.
      if (type != R_X86_64_JUMP_SLOT && type != R_X86_64_GLOB_DAT) continue;
      const char* name = strings + symbols[ELF64_R_SYM(rela.r_info)].st_name;
      for (int r = 0; r < job.count; ++r) {
        if (std::strcmp(name, job.redirects[r].symbol) == 0) {
          write_slot(base + rela.r_offset, job.redirects[r].replacement, relro_from, relro_to);
        }
      }
    }
  }
  return 0;
}

}  // namespace

void patch_loaded_objects(const Got_Redirect* redirects, int count) {
#if defined(__x86_64__)
  Dl_info own{};
  ::dladdr(reinterpret_cast<void*>(&patch_loaded_objects), &own);
  Patch_Job job{redirects, count, reinterpret_cast<std::uintptr_t>(own.dli_fbase)};
  ::dl_iterate_phdr(patch_object, &job);
#else
  (void)redirects;
  (void)count;
#endif
}

}  // namespace crashmail

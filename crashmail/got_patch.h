// Redirects a function for every loaded object but this library, by rewriting the object's global
// offset table entries that the dynamic linker bound to it.
#pragma once

namespace crashmail {

struct Got_Redirect {
  const char* symbol;
  void* replacement;
};

// Patches every loaded object that imports one of the symbols; run again after a library load.
void patch_loaded_objects(const Got_Redirect* redirects, int count);

}  // namespace crashmail

/*
 * Compares two configuration trees by walking one from its root and looking up each value and
 * subsection by name in the other, so the order of entries does not matter. One walk proves only
 * that the first tree is contained in the second, and it stops at the first difference.
 */
#include "lookout/upload_port/same_configuration.h"

#include <cstring>
#include <memory>

namespace {

bool same_value(ACE_Configuration& a, const ACE_Configuration_Section_Key& ka, ACE_Configuration& b,
                const ACE_Configuration_Section_Key& kb, const ACE_TString& name, ACE_Configuration::VALUETYPE type) {
  ACE_Configuration::VALUETYPE other;
  // The types must agree before the content is read, since each getter below serves one type.
  if (b.find_value(kb, name.c_str(), other) != 0 || other != type) return false;
  switch (type) {
    case ACE_Configuration::STRING: {
      ACE_TString va, vb;
      return a.get_string_value(ka, name.c_str(), va) == 0 && b.get_string_value(kb, name.c_str(), vb) == 0 && va == vb;
    }
    case ACE_Configuration::INTEGER: {
      u_int va = 0, vb = 0;
      return a.get_integer_value(ka, name.c_str(), va) == 0 && b.get_integer_value(kb, name.c_str(), vb) == 0 &&
             va == vb;
    }
    case ACE_Configuration::BINARY: {
      void* da = nullptr;
      void* db = nullptr;
      size_t la = 0, lb = 0;
      // If the second read fails, the first buffer is already allocated; the owners below free it
      // on that path too.
      const bool read = a.get_binary_value(ka, name.c_str(), da, la) == 0 && b.get_binary_value(kb, name.c_str(), db, lb) == 0;
      // ACE hands binary values out as arrays of its own making.
      std::unique_ptr<char[]> own_a(static_cast<char*>(da)), own_b(static_cast<char*>(db));
      return read && la == lb && (la == 0 || std::memcmp(da, db, la) == 0);
    }
    default:
      return false;
  }
}

// Every value and subsection of `ka` is in `kb` with the same content.
bool contained(ACE_Configuration& a, const ACE_Configuration_Section_Key& ka, ACE_Configuration& b,
               const ACE_Configuration_Section_Key& kb) {
  ACE_TString name;
  ACE_Configuration::VALUETYPE type;
  for (int i = 0; a.enumerate_values(ka, i, name, type) == 0; ++i) {
    if (!same_value(a, ka, b, kb, name, type)) return false;
  }
  for (int i = 0; a.enumerate_sections(ka, i, name) == 0; ++i) {
    ACE_Configuration_Section_Key sa, sb;
    // The 0 asks ACE not to create a missing section, so the comparison fails there instead of
    // adding to `b`.
    if (a.open_section(ka, name.c_str(), 0, sa) != 0 || b.open_section(kb, name.c_str(), 0, sb) != 0) return false;
    if (!contained(a, sa, b, sb)) return false;
  }
  return true;
}

}  // namespace

bool same_configuration(ACE_Configuration& a, ACE_Configuration& b) {
  // With x=1 in `a` and x=1, y=2 in `b`, the first walk succeeds and only the second finds y
  // missing.
  return contained(a, a.root_section(), b, b.root_section()) && contained(b, b.root_section(), a, a.root_section());
}

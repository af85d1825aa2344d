/*
 * Fills one process-wide object from a registry format file. load() reads the file in two ways:
 * the ACE heap tells which keys exist and of which type, while Registry_Numbers supplies each
 * number as it was written. A Section_Reader joins the two for one section, checks each value and
 * stores it straight into its field, whose initial value is the default. Nothing here takes a
 * lock, so building, loading and closing must not overlap with reads from other threads.
 */
#include "conveyor/settings/settings.h"

#include "common/conveyor_settings/registry_names.h"
#include "common/conveyor_settings/registry_numbers.h"
#include "common/service_frame/service_list.h"

#include <ace/Configuration.h>
#include <ace/Log_Msg.h>

#include <memory>
#include <optional>

namespace {

using Section = ACE_Configuration_Section_Key;

// Returns the holder itself by reference, so that instance() can fill it and close() can empty it.
std::unique_ptr<Settings>& live() {
  static std::unique_ptr<Settings> settings;
  return settings;
}

// The longest host name that a resolver takes.
constexpr std::size_t max_host_length = 253;

// Reads one section's keys; every read is one key, checked and then stored or reported.
class Section_Reader {
 public:
  // Keeps references to the heap, the section and the numbers, so a reader must not outlive them.
  // load() reuses one section variable, which is why each reader lives only inside its own block.
  Section_Reader(ACE_Configuration_Heap& heap, const Section& section, const Registry_Numbers& numbers,
                 const char* name)
      : heap_(heap), section_(section), numbers_(numbers), name_(name) {}

  // Both limits are inclusive and apply to the number as written, before the unit multiplies it: a
  // block_size of 4 passes the range 1 to 8 and is stored as 4 * 32768 = 131072. The cast is
  // unchecked, so high * unit has to fit the field's type, as 65535 does for the 16-bit ports.
  template <class Field>
  void bounded(const char* key, u_int low, u_int high, Field& field, u_int unit = 1) {
    u_int value = 0;
    if (!number(key, value)) return;
    if (value < low || value > high) {
      ACE_DEBUG((LM_WARNING, ACE_TEXT("invalid %s setting.\n"), key));
      return;
    }
    field = static_cast<Field>(value * unit);
  }

  // Any non-zero value switches the flag on (stored as 1) and says so.
  void flag(const char* key, bool& field, const char* enabled_line) {
    u_int value = 0;
    if (!number(key, value)) return;
    // A written 0 clears the flag, while a missing key leaves it as it was.
    field = value != 0;
    if (field) ACE_DEBUG((LM_DEBUG, ACE_TEXT("%s"), enabled_line));
  }

  // Only the length is checked, not whether the name is well formed or resolves. A missing key or
  // one that holds a number keeps the default silently.
  void host(const char* key, std::string& field) {
    ACE_TString value;
    if (heap_.get_string_value(section_, held_name(key).c_str(), value) != 0) return;
    if (value.length() == 0 || value.length() > max_host_length) {
      ACE_DEBUG((LM_WARNING, ACE_TEXT("invalid %s setting.\n"), key));
      return;
    }
    field = value.c_str();
  }

  // A key that the importer took as a number is taken only when its written text is a whole
  // number of its form; else it is reported like a value out of range, and the default stays.
  bool number(const char* key, u_int& value) {
    // Serves only to show that the key exists as a number; its value is dropped in favour of the
    // written one.
    u_int imported = 0;
    if (heap_.get_integer_value(section_, held_name(key).c_str(), imported) != 0) return false;  // missing, or a text
    const std::optional<std::uint32_t> written = numbers_.value(name_, key);
    if (!written) {
      ACE_DEBUG((LM_WARNING, ACE_TEXT("invalid %s setting.\n"), key));
      return false;
    }
    value = *written;
    return true;
  }

 private:
  // Finds the spelling under which the heap holds the key. The returned string is a temporary that
  // lives until the end of the caller's full expression, long enough for the c_str() passed on.
  std::string held_name(const char* key) const { return value_name_any_case(heap_, section_, key); }

  ACE_Configuration_Heap& heap_;
  const Section& section_;
  const Registry_Numbers& numbers_;
  std::string name_;
};

// A false result makes load() skip that section's keys and go on with the next section. The %p
// format adds the text of errno to the message.
bool open_section(ACE_Configuration_Heap& heap, const char* name, Section& section) {
  if (open_section_any_case(heap, name, false, section) == 0) return true;
  std::string what = std::string("Can't open ") + name + " section.";
  ACE_ERROR((LM_ERROR, ACE_TEXT("%p\n"), what.c_str()));
  return false;
}

}  // namespace

Settings& Settings::instance() {
  if (!live()) live() = std::make_unique<Settings>();
  return *live();
}

// References obtained from instance() earlier dangle after this.
void Settings::close() { live().reset(); }

int Settings::load() {
  ACE_Configuration_Heap heap;
  // Returns before any field is touched, so a failed import leaves the object as it was.
  if (service_frame::import_registry_file(heap, file_name_) != 0) {
    ACE_ERROR((LM_ERROR, ACE_TEXT("load failed. file=%p\n"), file_name_.c_str()));
    return -1;
  }
  ACE_DEBUG((LM_DEBUG, ACE_TEXT("import config complete. file=%s\n"), file_name_.c_str()));
  Registry_Numbers numbers;
  numbers.read(file_name_);

  Section section;
  if (open_section(heap, "P2P_Server", section)) {
    Section_Reader read(heap, section, numbers, "P2P_Server");
    read.bounded("port", 0, 65535, port);
    read.bounded("max_connections", 100, 4000, max_connections);
    read.bounded("max_connections_per_source", 1, 4000, max_connections_per_source);
    read.bounded("low_speed_threshold", 5120, 20480, low_speed_threshold);
    read.bounded("high_data_threshold", 10485760, 104857600, high_data_threshold);
    read.bounded("long_time_threshold", 60000, 1200000, long_time_threshold);
    read.bounded("low_speed_decision_time", 5000, 60000, low_speed_decision_time);
    read.flag("dual_line", dual_line, "dual line enabled.\n");
    read.flag("cut_slow", cut_slow, "cut slow speed enabled.\n");
    read.flag("cut_high", cut_high, "cut high data enabled.\n");
    read.flag("cut_long", cut_long, "cut long time enabled.\n");
    // Read without bounded() because 0 needs its own meaning: it keeps the field's value, by
    // default no limit, and is not reported as invalid. Any other 32-bit value is accepted, and
    // the signed 64-bit field holds it without clashing with -1.
    u_int speed = 0;
    if (read.number("max_upload_speed", speed) && speed != 0) {
      max_upload_speed = speed;
      ACE_DEBUG((LM_DEBUG, ACE_TEXT("max_upload_speed_ setting.\n")));
    }
    read.bounded("max_request_length", 65536, 67108864, max_request_length);
  }
  if (open_section(heap, "File_System", section)) {
    Section_Reader read(heap, section, numbers, "File_System");
    read.bounded("block_size", 1, 8, block_size, block_unit);
    read.bounded("block_count", 4000, 16000, block_count);
    read.bounded("io_count", 20, 2000, io_count);
    read.bounded("elimination_percents", 5, 50, elimination_percents);
  }
  if (open_section(heap, "Stats", section)) {
    Section_Reader read(heap, section, numbers, "Stats");
    read.flag("session_stat", session_stat, "session stat enabled.\n");
  }
  // Files written before the hub hosts became settings have no such section: the defaults
  // stand without a word.
  if (open_section_any_case(heap, "Hubs", false, section) == 0) {
    Section_Reader read(heap, section, numbers, "Hubs");
    read.host("ping_hub", ping_hub);
    read.host("ping_hub_telecom", ping_hub_telecom);
    read.host("ping_hub_netcom", ping_hub_netcom);
    read.bounded("ping_port", 1, 65535, ping_port);
    read.host("probe_host", probe_host);
    read.bounded("probe_port", 1, 65535, probe_port);
    read.host("rera_hub", rera_hub);
    read.host("rera_hub_telecom", rera_hub_telecom);
    read.host("rera_hub_netcom", rera_hub_netcom);
    read.bounded("rera_port", 1, 65535, rera_port);
  }
  // Missing sections and rejected values still count as success; only a failed import gives -1.
  return 0;
}

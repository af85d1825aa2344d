// C2SMessage: the encode, decode and size of a monitor message, made from the one field list
// of the deriving class (`Derived::fields`), and its name and type id (`Derived::k_name`,
// `Derived::k_type`). Two common shapes sit on top: a response carrying only its result, and a
// request without payload.
#pragma once

#include "common/c2s/c2s_command.h"
#include "common/c2s/c2s_field_io.h"

#include <cstdint>
#include <limits>
#include <string>

namespace c2s {
// "[" tag ":" pieces "]": the frame of every log text.
inline std::string log_text(const char* tag, const std::string& pieces) {
  return std::string("[") + tag + ":" + pieces + "]";
}
}  // namespace c2s

template <class Derived>
class C2SMessage : public C2SCommand {
 public:
  std::string name() const override { return Derived::k_name; }
  std::uint32_t cmdtype() const override { return Derived::k_type; }

  bool decode(const std::uint8_t* payload, std::int32_t length) override {
    c2s::Field_Reader in(payload, length);
    Derived::fields(static_cast<Derived&>(*this), in);
    return in.ok();
  }

  std::uint32_t encoded_size() const override {
    c2s::Field_Sizer size;
    Derived::fields(self(), size);
    std::uint64_t frame = c2s::k_header_size + size.size();
    return frame > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                             : static_cast<std::uint32_t>(frame);
  }

  // A buffer shorter than the frame is refused as a whole: a frame with a field left out
  // would still announce its full length and desynchronise the reader.
  bool encode(std::uint8_t* buffer, std::uint32_t& length) const override {
    const std::uint32_t size = encoded_size();
    if (buffer == nullptr || length < size ||
        size > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
      return false;
    }
    std::uint32_t header = length;
    if (!encode_header(buffer, header)) return false;
    c2s::Field_Writer out(buffer + header, static_cast<std::int32_t>(size - header));
    out.u16(Derived::k_type);
    Derived::fields(self(), out);
    length = header + static_cast<std::uint32_t>(out.position());
    return true;
  }

 private:
  const Derived& self() const { return static_cast<const Derived&>(*this); }
};

// A response that carries only its result code (124, 130, 134, 136, 138, 140).
// Wire: i16 m_result.
template <class Derived>
class C2SResultMessage : public C2SMessage<Derived> {
 public:
  template <class Self, class Io>
  static void fields(Self& m, Io& io) {
    io.u16(m.m_result);
  }
  std::string to_string() const override { return to_string_tagged(Derived::k_tag); }
  // The log text under another tag (the console's class of the same message).
  std::string to_string_tagged(const char* tag) const {
    return c2s::log_text(tag, ", m_cmdtype=" + std::to_string(Derived::k_type) + ", m_result=" + std::to_string(m_result));
  }

  std::int16_t m_result = 0;
};

// A request without payload (125, 141).
template <class Derived>
class C2SEmptyMessage : public C2SMessage<Derived> {
 public:
  template <class Self, class Io>
  static void fields(Self&, Io&) {}
  std::string to_string() const override {
    return c2s::log_text(Derived::k_tag, ", m_cmdtype=" + std::to_string(Derived::k_type));
  }
};

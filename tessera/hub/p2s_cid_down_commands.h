// The three download-statistics commands of an older statistics link: "STATCIDDOWN",
// "UNSTATCIDDOWN" and "CIDDOWNTIMES". The service can encode them but sends none of them.
//
// Frame, little-endian and packed:
//   u32 first header word, u32 second header word, u32 length (frame size - 12),
//   string command name, record, [u32 trailer: STATCIDDOWN only]
//   record: string text, u32 number, string id (always 20 bytes), u64 size
// Strings are a u32 byte count and the bytes.
#pragma once

#include "platform/logging/log.h"
#include "tessera/core/id_helpers.h"

#include <array>
#include <cstdint>
#include <string>

// The record that each of the three commands carries.
struct CID_Down_Record {
  std::string text;
  std::uint32_t number = 0;
  std::array<std::uint8_t, id_size> id{};
  std::uint64_t size = 0;

  // The record's encoded size: t + 40.
  std::uint32_t length() const { return static_cast<std::uint32_t>(text.size()) + 40; }
};

class P2S_CID_Down_Command {
 public:
  virtual ~P2S_CID_Down_Command() = default;

  // Writes the frame into `buffer`, whose room is `length`, and sets `length` to the frame's
  // size. False for a null buffer (logged) or too little room.
  bool encode(std::uint8_t* buffer, std::uint32_t& length) const;
  // These commands are never received: always false, logged.
  bool decode_parameters(const std::uint8_t* buffer, std::uint32_t length);
  // The size of the whole frame.
  std::uint32_t length() const;
  std::uint32_t record_length() const { return record.length(); }
  const std::string& name() const { return name_; }

  std::uint32_t header_word1 = 0;
  std::uint32_t header_word2 = 0;
  CID_Down_Record record;

 protected:
  P2S_CID_Down_Command(std::string name, bool has_trailer) : name_(std::move(name)), has_trailer_(has_trailer) {}
  virtual log4cplus::Logger& logger() const = 0;
  std::uint32_t trailer_ = 0;

 private:
  std::string name_;
  bool has_trailer_;
};

class P2SCommandStatCIDDown : public P2S_CID_Down_Command {
 public:
  P2SCommandStatCIDDown() : P2S_CID_Down_Command("STATCIDDOWN", true) {}
  std::uint32_t& trailer() { return trailer_; }

 private:
  KX_CLASS_LOGGER("P2SCommandStatCIDDown")
  log4cplus::Logger& logger() const override { return class_logger(); }
};

class P2SCommandUnstatCIDDown : public P2S_CID_Down_Command {
 public:
  P2SCommandUnstatCIDDown() : P2S_CID_Down_Command("UNSTATCIDDOWN", false) {}

 private:
  KX_CLASS_LOGGER("P2SCommandUnstatCIDDown")
  log4cplus::Logger& logger() const override { return class_logger(); }
};

class P2SCommandCIDDownTimes : public P2S_CID_Down_Command {
 public:
  P2SCommandCIDDownTimes() : P2S_CID_Down_Command("CIDDOWNTIMES", false) {}

 private:
  KX_CLASS_LOGGER("P2SCommandCIDDownTimes")
  log4cplus::Logger& logger() const override { return class_logger(); }
};

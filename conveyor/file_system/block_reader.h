// How the block cache reads a block from disk: by default with the event loop's file readers
// (Proactor_Block_Reader); a test can stand in and complete reads when it chooses.
#pragma once

#include "platform/proactor/asynch_read_file.h"
#include "platform/proactor/handler.h"
#include "platform/proactor/read_file_check.h"

#include <ace/Message_Block.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace conveyor {

class Block_Reader {
 public:
  // A finished read: its token, the bytes read (fewer at the end of the file), or the error.
  // Called on the loop thread, never from inside read.
  using Done = std::function<void(std::uint32_t token, std::size_t bytes, int error)>;

  virtual ~Block_Reader() = default;
  // Readies slots readers, each running one read at a time.
  virtual int open(std::uint32_t slots, Done done) = 0;
  // Starts slot's read of bytes at offset of file into the blocks' space, filling each block
  // before the next (consecutive pieces of the file in one call); done gets token. check, when
  // given, runs on the reading thread after a read that did not fail, and its error is the
  // read's. 0, or -1 with errno (then done is not called).
  virtual int read(std::uint32_t slot, int file, std::span<ACE_Message_Block* const> blocks, std::size_t bytes,
                   std::uint64_t offset, std::uint32_t token,
                   std::shared_ptr<const proactor::Read_File_Check> check) = 0;
  // Cancels every read, waits for those that are running: afterwards nothing writes into a
  // block and done is not called again.
  virtual void close() = 0;
};

class Proactor_Block_Reader : public Block_Reader {
 public:
  explicit Proactor_Block_Reader(proactor::Proactor* proactor = nullptr);
  ~Proactor_Block_Reader() override;

  int open(std::uint32_t slots, Done done) override;
  int read(std::uint32_t slot, int file, std::span<ACE_Message_Block* const> blocks, std::size_t bytes,
           std::uint64_t offset, std::uint32_t token, std::shared_ptr<const proactor::Read_File_Check> check) override;
  void close() override;

 private:
  class Handler;
  struct Slot {
    // The scatter list of a read into several blocks: one message block over each block's
    // space, chained; the cache's own blocks stay as they are. Declared first, it goes last,
    // after the reader has waited for a read that a reader thread runs through it.
    std::vector<std::unique_ptr<ACE_Message_Block>> scatter;
    proactor::Asynch_Read_File reader;
    int file = -1;  // the file the reader is open on
  };
  proactor::Proactor* proactor_;
  std::unique_ptr<Handler> handler_;
  std::vector<std::unique_ptr<Slot>> slots_;
};

}  // namespace conveyor

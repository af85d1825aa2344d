#include "conveyor/file_system/block_reader.h"

#include <cerrno>
#include <cstdint>
#include <new>

namespace conveyor {

// Receives the reads. It goes with the readers, so a cancelled read that completes after close
// finds no handler and touches no block.
class Proactor_Block_Reader::Handler : public proactor::Handler {
 public:
  Handler(proactor::Proactor* proactor, Done done) : proactor::Handler(proactor), done_(std::move(done)) {}
  void handle_read_file(const proactor::Read_File_Result& result) override {
    done_(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(result.act())), result.bytes_transferred(),
          result.error());
  }

 private:
  Done done_;
};

Proactor_Block_Reader::Proactor_Block_Reader(proactor::Proactor* proactor) : proactor_(proactor) {}

Proactor_Block_Reader::~Proactor_Block_Reader() { close(); }

int Proactor_Block_Reader::open(std::uint32_t slots, Done done) {
  close();
  try {
    handler_ = std::make_unique<Handler>(proactor_, std::move(done));
    slots_.reserve(slots);
    for (std::uint32_t i = 0; i < slots; ++i) slots_.push_back(std::make_unique<Slot>());
  } catch (const std::bad_alloc&) {
    close();
    errno = ENOMEM;
    return -1;
  }
  return 0;
}

int Proactor_Block_Reader::read(std::uint32_t slot, int file, std::span<ACE_Message_Block* const> blocks,
                                std::size_t bytes, std::uint64_t offset, std::uint32_t token,
                                std::shared_ptr<const proactor::Read_File_Check> check) {
  Slot& s = *slots_[slot];
  // Opening withdraws what the reader has queued, under the reader pool's lock: only for
  // another file (the slot has no read in flight here).
  if (s.file != file) {
    if (s.reader.open(*handler_, file, nullptr, proactor_) != 0) return -1;
    s.file = file;
  }
  const void* act = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(token));
  if (blocks.size() == 1) return s.reader.read(*blocks[0], bytes, offset, act, std::move(check));
  try {
    while (s.scatter.size() < blocks.size()) s.scatter.push_back(std::make_unique<ACE_Message_Block>());
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return -1;
  }
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    ACE_Message_Block& piece = *s.scatter[i];
    piece.base(blocks[i]->wr_ptr(), blocks[i]->space(), ACE_Message_Block::DONT_DELETE);
    piece.reset();
    piece.cont(i + 1 < blocks.size() ? s.scatter[i + 1].get() : nullptr);
  }
  return s.reader.readv(*s.scatter[0], bytes, offset, act, std::move(check));
}

void Proactor_Block_Reader::close() {
  // Each reader waits for the read a reader thread runs into its block before it goes.
  slots_.clear();
  handler_.reset();
}

}  // namespace conveyor

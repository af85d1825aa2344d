#include "platform/proactor/descriptor.h"

#include <new>

namespace proactor {

namespace {

// Size classes of whole cache lines; larger operations go to the heap directly.
constexpr std::size_t line = 64;
constexpr std::size_t classes = 4;
// Blocks kept per class and thread: enough for the operations one busy turn frees, bounded so
// that a burst does not hold memory for good.
constexpr unsigned kept_per_class = 1024;

// Sanitizers check the heap's own blocks; with the caches a use after free would go unseen.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool caching = false;
#else
constexpr bool caching = true;
#endif

// Each thread's freed blocks by class, linked through their first word. Plain data, so that
// reaching them costs no initialisation check and they stay usable while the thread ends.
thread_local void* free_blocks[classes];
thread_local unsigned free_count[classes];
thread_local bool flusher_armed = false;
thread_local bool thread_ending = false;

// Hands the blocks back to the heap when the thread ends; frees after that bypass the cache.
struct Flusher {
  ~Flusher() {
    thread_ending = true;
    for (std::size_t c = 0; c < classes; ++c) {
      while (void* p = free_blocks[c]) {
        free_blocks[c] = *static_cast<void**>(p);
        ::operator delete(p, std::align_val_t{line});
      }
      free_count[c] = 0;
    }
  }
};
thread_local Flusher flusher;

std::size_t class_of(std::size_t size) { return (size + line - 1) / line - 1; }

}  // namespace

void* Io_Op::operator new(std::size_t size) {
  std::size_t c = class_of(size);
  if (caching && c < classes && free_blocks[c]) {
    void* p = free_blocks[c];
    free_blocks[c] = *static_cast<void**>(p);
    --free_count[c];
    return p;
  }
  // A small operation starts on a line of its own and shares it with nothing else.
  return ::operator new(c < classes ? (c + 1) * line : size, std::align_val_t{line});
}

void Io_Op::operator delete(void* p, std::size_t size) {
  std::size_t c = class_of(size);
  if (caching && c < classes && !thread_ending && free_count[c] < kept_per_class) {
    if (!flusher_armed) {
      flusher_armed = true;
      static_cast<void>(&flusher);  // constructs it, which arranges its destruction at thread exit
    }
    *static_cast<void**>(p) = free_blocks[c];
    free_blocks[c] = p;
    ++free_count[c];
    return;
  }
  ::operator delete(p, std::align_val_t{line});
}

Descriptor* Descriptor_Pool::make(int fd, std::uint32_t generation) {
  if (!caching) return new Descriptor(fd, generation);
  if (!free_) {
    chunks_.push_back(std::make_unique<Cell[]>(cells_per_chunk));
    Cell* cells = chunks_.back().get();
    // Linked from the back, so that they are handed out in address order.
    for (std::size_t i = cells_per_chunk; i-- > 0;) {
      cells[i].next = free_;
      free_ = &cells[i];
    }
  }
  Cell* cell = free_;
  free_ = cell->next;
  return new (cell->bytes) Descriptor(fd, generation);
}

void Descriptor_Pool::destroy(Descriptor* d) {
  if (!caching) {
    delete d;
    return;
  }
  d->~Descriptor();
  Cell* cell = reinterpret_cast<Cell*>(d);
  cell->next = free_;
  free_ = cell;
}

}  // namespace proactor

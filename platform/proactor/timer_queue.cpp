/*
 * Orders timers by expiry and fires those that are due. Three tables describe the same set of
 * timers: slots_ holds the timer data, heap_ the firing order, and index_ leads from an id to its
 * slot. add() and remove() change all three together, and place() keeps each slot's position in
 * step with the heap, so that cancel() can take a node out of the middle. expire() works on the
 * heap's front and takes copies before it calls out, because a callback may schedule or cancel and
 * so change any of the tables.
 */
#include "platform/proactor/timer_queue.h"

#include <ace/OS_NS_sys_time.h>

#include <climits>

namespace proactor {

namespace {

constexpr std::size_t arity = 4;  // four children share a line or two: fewer levels, fewer misses
constexpr std::size_t first_index_size = 64;

}  // namespace

long Timer_Queue::schedule(Clock::time_point due, Clock::duration interval, const void* owner, const void* act,
                           Callback callback) {
  return add(due, interval, owner, act, nullptr, std::move(callback));
}

long Timer_Queue::schedule(Clock::time_point due, Clock::duration interval, const std::shared_ptr<Handler_Link>& link,
                           const void* act) {
  // The handler's address serves as the owner, and the empty callback is never called, since
  // expire() looks at link first.
  return add(due, interval, link->handler, act, link, nullptr);
}

long Timer_Queue::add(Clock::time_point due, Clock::duration interval, const void* owner, const void* act,
                      std::shared_ptr<Handler_Link> link, Callback callback) {
  // While expire() runs, a due time not after its now is moved one tick past it: with now at 1000,
  // a timer due at 990 is stored as 1001.
  Clock::rep at = due.time_since_epoch().count();
  // Whatever a callback schedules waits for the next pass, so that a zero-delay timer that
  // schedules itself again cannot hold the loop in one pass for ever.
  if (expiring_ && at <= expiring_at_) at = expiring_at_ + 1;
  std::uint32_t slot = free_;
  if (slot != no_slot) {
    free_ = slots_[slot].position;
  } else {
    slot = static_cast<std::uint32_t>(slots_.size());
    slots_.emplace_back();
  }
  long id = next_id_++;
  Timer& t = slots_[slot];
  t.id = id;
  // A negative interval becomes zero, which makes the timer one-shot; re-arming with it would move
  // the due time backwards.
  t.interval = interval < Clock::duration::zero() ? Clock::duration::zero() : interval;
  t.owner = owner;
  t.act = act;
  t.link = std::move(link);
  t.callback = std::move(callback);
  heap_.push_back(Node{at, id, slot});
  // The node is already in the heap; this call records its position in the slot, which remove()
  // relies on.
  place(heap_.size() - 1, heap_.back());
  sift_up(heap_.size() - 1);
  index_insert(id, slot);
  return id;
}

bool Timer_Queue::cancel(long id, const void** act) {
  std::uint32_t slot = find(id);
  if (slot == no_slot) return false;
  // Must be read before remove(), which clears the slot.
  if (act) *act = slots_[slot].act;
  remove(slot);
  return true;
}

int Timer_Queue::cancel_owner(const void* owner) {
  int count = 0;
  // Walks the slots and not the heap, because remove() reorders the heap but leaves the other
  // slots where they are. Free slots have a null owner, so the id test keeps a null owner from
  // matching them. The cost grows with the size of the slot table.
  for (std::uint32_t slot = 0; slot < slots_.size(); ++slot) {
    if (slots_[slot].id < 0 || slots_[slot].owner != owner) continue;
    remove(slot);
    ++count;
  }
  return count;
}

int Timer_Queue::ms_until_next(Clock::time_point now) const {
  if (heap_.empty()) return -1;
  Clock::time_point due{Clock::duration(heap_.front().due)};
  if (due <= now) return 0;
  // Rounding down would turn a last 0.2 ms into 0, and a loop waiting on this value would spin
  // until the timer is due; rounded up it waits 1 ms.
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

void Timer_Queue::expire(Clock::time_point now) {
  // Clears the flag on every way out, also when a callback throws; otherwise later calls to add()
  // would go on shifting due times.
  struct Expiring {
    bool& flag;
    ~Expiring() { flag = false; }
  } expiring{expiring_};
  expiring_ = true;
  expiring_at_ = now.time_since_epoch().count();
  while (!heap_.empty() && heap_.front().due <= expiring_at_) {
    const std::uint32_t slot = heap_.front().slot;
    const long id = heap_.front().id;
    Timer& t = slots_[slot];
    const void* act = t.act;
    std::shared_ptr<Handler_Link> link;
    Callback callback;
    const bool repeating = t.interval != Clock::duration::zero();
    if (!repeating) {
      // Moved out first, because remove() empties the slot.
      link = std::move(t.link);
      callback = std::move(t.callback);
      remove(slot);
    } else {
      // Re-armed before the call, so that the callback can cancel it; a late loop skips the
      // expiries it missed instead of firing them in a burst.
      Clock::rep due = heap_.front().due + t.interval.count();
      // With an interval of 30 and now at 175, a timer due at 160 goes to 190 and keeps its
      // rhythm, while one due at 100 would go to 130 and is set to 205 instead. Either way the new
      // time lies after now, so the loop ends.
      if (due <= expiring_at_) due = expiring_at_ + t.interval.count();
      heap_.front().due = due;
      sift_down(0);
      // Copied, not moved, since the timer stays armed. The copy also keeps the link alive if the
      // call cancels the timer.
      link = t.link;
      callback = t.callback;
    }
    // The slot may be reused or the table moved by what the callback schedules: only copies
    // are used from here on.
    bool alive;
    if (link) {
      alive = link->handler != nullptr;
      if (alive) link->handler->handle_time_out(ACE_OS::gettimeofday(), act);
    } else {
      alive = callback();
    }
    // Cancels by id: if the callback already cancelled this timer, its slot may belong to another
    // one, but the id is then simply not found.
    if (repeating && !alive) cancel(id);
  }
}

void Timer_Queue::remove(std::uint32_t slot) {
  const std::size_t position = slots_[slot].position;
  index_erase(slots_[slot].id);
  // The last node fills the gap so that the heap stays contiguous. If the removed node was itself
  // the last, position equals the new size and nothing needs to move.
  Node last = heap_.back();
  heap_.pop_back();
  if (position < heap_.size()) {
    place(position, last);
    fix(position);
  }
  free_slot(slot);
}

void Timer_Queue::free_slot(std::uint32_t slot) {
  Timer& t = slots_[slot];
  t.id = -1;
  t.owner = nullptr;
  t.act = nullptr;
  t.link.reset();
  t.callback = nullptr;
  // A free slot's position links to the next free slot, so add() takes the most recently freed one
  // first.
  t.position = free_;
  free_ = slot;
}

void Timer_Queue::place(std::size_t position, const Node& node) {
  heap_[position] = node;
  slots_[node.slot].position = static_cast<std::uint32_t>(position);
}

void Timer_Queue::sift_up(std::size_t position) {
  // A copy, because the moves below overwrite its place. With four children, positions 5 to 8 have
  // parent 1.
  Node node = heap_[position];
  while (position > 0) {
    std::size_t parent = (position - 1) / arity;
    if (!earlier(node, heap_[parent])) break;
    place(position, heap_[parent]);
    position = parent;
  }
  place(position, node);
}

void Timer_Queue::sift_down(std::size_t position) {
  Node node = heap_[position];
  const std::size_t n = heap_.size();
  for (;;) {
    std::size_t first = position * arity + 1;
    if (first >= n) break;
    std::size_t best = first;
    std::size_t end = first + arity < n ? first + arity : n;
    for (std::size_t c = first + 1; c < end; ++c) {
      if (earlier(heap_[c], heap_[best])) best = c;
    }
    if (!earlier(heap_[best], node)) break;
    place(position, heap_[best]);
    position = best;
  }
  place(position, node);
}

// The node that replaces a removed one may come from another subtree, so it can be earlier than
// its new parent as well as later than its children.
void Timer_Queue::fix(std::size_t position) {
  if (position > 0 && earlier(heap_[position], heap_[(position - 1) / arity])) {
    sift_up(position);
  } else {
    sift_down(position);
  }
}

std::size_t Timer_Queue::bucket_of(long id) const {
  // Fibonacci hashing spreads consecutive ids over the table.
  const unsigned bits = static_cast<unsigned>(__builtin_ctzll(index_.size()));
  // The top bits of the product pick the bucket: in a table of 64, id 1 lands in 39 and id 2 in
  // 15.
  return static_cast<std::size_t>((static_cast<std::uint64_t>(id) * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

std::uint32_t Timer_Queue::find(long id) const {
  // An empty index has no bucket to probe, and a negative id would match the mark of an empty
  // bucket.
  if (id < 0 || index_.empty()) return no_slot;
  const std::size_t mask = index_.size() - 1;
  for (std::size_t i = bucket_of(id);; i = (i + 1) & mask) {
    if (index_[i].id == id) return index_[i].slot;
    if (index_[i].id < 0) return no_slot;
  }
}

void Timer_Queue::index_insert(long id, std::uint32_t slot) {
  // Grows before the mask is taken, as an empty table has no valid one. The 33rd entry takes 64
  // buckets to 128; the free half guarantees that each probe meets an empty bucket and stops.
  if ((index_used_ + 1) * 2 > index_.size()) grow_index();
  const std::size_t mask = index_.size() - 1;
  std::size_t i = bucket_of(id);
  while (index_[i].id >= 0) i = (i + 1) & mask;
  index_[i] = Bucket{id, slot};
  ++index_used_;
}

// The id must be in the index, because the search for it does not stop at an empty bucket.
void Timer_Queue::index_erase(long id) {
  const std::size_t mask = index_.size() - 1;
  std::size_t hole = bucket_of(id);
  while (index_[hole].id != id) hole = (hole + 1) & mask;
  // Backward shift: every later entry of the run that may move into the hole does, so that
  // lookups never need markers for erased entries.
  for (std::size_t j = (hole + 1) & mask; index_[j].id >= 0; j = (j + 1) & mask) {
    // With the hole at 5 and j at 7, an entry whose home is 6 stays and one whose home is 5 moves.
    // Across the end of the table, with the hole at 62 and j at 1, home 63 stays and home 60
    // moves.
    const std::size_t home = bucket_of(index_[j].id);
    // The entry at j stays when its home lies cyclically in (hole, j].
    const bool stays = hole < j ? (home > hole && home <= j) : (home > hole || home <= j);
    if (stays) continue;
    index_[hole] = index_[j];
    hole = j;
  }
  index_[hole] = Bucket{-1, no_slot};
  --index_used_;
}

void Timer_Queue::grow_index() {
  std::vector<Bucket> old = std::move(index_);
  index_.assign(old.empty() ? first_index_size : old.size() * 2, Bucket{-1, no_slot});
  index_used_ = 0;
  const std::size_t mask = index_.size() - 1;
  // Entries are placed afresh, since their bucket depends on the table size.
  for (const Bucket& b : old) {
    if (b.id < 0) continue;
    std::size_t i = bucket_of(b.id);
    while (index_[i].id >= 0) i = (i + 1) & mask;
    index_[i] = b;
    ++index_used_;
  }
}

}  // namespace proactor

// A completion that the event loop delivers on its thread: every finished operation, fired
// timer and posted result is one of these.
#pragma once

namespace proactor {

class Completion {
 public:
  Completion() = default;
  Completion(const Completion&) = delete;
  Completion& operator=(const Completion&) = delete;
  virtual ~Completion() = default;
  // Runs once, on the event-loop thread; the loop destroys the object afterwards.
  virtual void complete() = 0;

 private:
  friend class Completion_List;
  friend class Op_Queue;
  // The next completion in the one list this one waits in: its descriptor's operation queue
  // while it runs, the loop's delivery list once it has finished. Linking through the objects
  // themselves makes queueing allocate nothing and keeps the loop on memory it touches anyway.
  Completion* next_ = nullptr;
};

// Completions in order, oldest first, linked through the completions. The list owns none of
// them: whoever drains it decides.
class Completion_List {
 public:
  bool empty() const { return head_ == nullptr; }
  void push_back(Completion* c) {
    c->next_ = nullptr;
    if (tail_) {
      tail_->next_ = c;
    } else {
      head_ = c;
    }
    tail_ = c;
  }
  // The oldest; the list must not be empty.
  Completion* pop_front() {
    Completion* c = head_;
    head_ = c->next_;
    if (!head_) tail_ = nullptr;
    c->next_ = nullptr;
    return c;
  }
  // Moves every completion of other to the end of this list.
  void splice(Completion_List& other) {
    if (other.empty()) return;
    if (tail_) {
      tail_->next_ = other.head_;
    } else {
      head_ = other.head_;
    }
    tail_ = other.tail_;
    other.head_ = other.tail_ = nullptr;
  }

 private:
  Completion* head_ = nullptr;
  Completion* tail_ = nullptr;
};

}  // namespace proactor

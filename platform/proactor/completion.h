// A completion that the event loop delivers on its thread: every finished operation, fired
// timer and posted result is one of these.
#pragma once

#include <memory>

namespace proactor {

class Completion {
 public:
  Completion() = default;
  Completion(const Completion&) = delete;
  Completion& operator=(const Completion&) = delete;
  virtual ~Completion() = default;
  // Runs once, on the event-loop thread, from deliver(), which then destroys the object unless
  // its kind goes back to its starter.
  virtual void complete() = 0;

 protected:
  // The loop hands the completion over once: deliver() runs it, drop() gives it up unrun (the
  // loop ends, or nobody is left to tell). Either way the loop never touches it again, so an
  // operation that its starter keeps for the next call goes back to the starter here, and may
  // be started again from its own handler, instead of being destroyed.
  virtual void deliver() {
    std::unique_ptr<Completion> self(this);  // also when complete() throws
    complete();
  }
  virtual void drop() { delete this; }

 private:
  friend class Completion_List;
  friend class Op_Queue;
  friend class Proactor;
  // The neighbours in the one list this one waits in: its descriptor's operation queue while it
  // runs (which links forwards only), the loop's delivery list once it has finished. Linking
  // through the objects themselves makes queueing allocate nothing and keeps the loop on memory
  // it touches anyway.
  Completion* next_ = nullptr;
  Completion* prev_ = nullptr;
};

// Completions in order, oldest first, linked both ways through the completions. The list owns
// none of them: whoever drains it decides.
class Completion_List {
 public:
  bool empty() const { return head_ == nullptr; }
  void push_back(Completion* c) {
    c->next_ = nullptr;
    c->prev_ = tail_;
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
    if (head_) {
      head_->prev_ = nullptr;
    } else {
      tail_ = nullptr;
    }
    c->next_ = nullptr;
    return c;
  }
  // Puts fresh where old is in this list; old must be in it.
  void replace(Completion* old, Completion* fresh) {
    fresh->prev_ = old->prev_;
    fresh->next_ = old->next_;
    (old->prev_ ? old->prev_->next_ : head_) = fresh;
    (old->next_ ? old->next_->prev_ : tail_) = fresh;
    old->next_ = old->prev_ = nullptr;
  }
  // Moves every completion of other to the end of this list.
  void splice(Completion_List& other) {
    if (other.empty()) return;
    other.head_->prev_ = tail_;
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

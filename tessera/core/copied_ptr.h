// Copied_Ptr: an owning pointer whose copies copy what it points to. For a member that most
// objects leave empty (then it costs one pointer) while its owner stays an ordinary copyable
// value, as the catalogue's records are.
#pragma once

#include <memory>

template <class T>
class Copied_Ptr {
 public:
  Copied_Ptr() = default;
  Copied_Ptr(const Copied_Ptr& other) : p_(copy_of(other)) {}
  Copied_Ptr& operator=(const Copied_Ptr& other) {
    if (this != &other) p_ = copy_of(other);
    return *this;
  }
  Copied_Ptr(Copied_Ptr&&) noexcept = default;
  Copied_Ptr& operator=(Copied_Ptr&&) noexcept = default;

  explicit operator bool() const { return p_ != nullptr; }
  T& operator*() const { return *p_; }
  T* operator->() const { return p_.get(); }
  // What it points to, made value-initialised on first use.
  T& made() {
    if (!p_) p_ = std::make_unique<T>();
    return *p_;
  }
  void reset() { p_.reset(); }

 private:
  static std::unique_ptr<T> copy_of(const Copied_Ptr& other) {
    return other.p_ ? std::make_unique<T>(*other.p_) : nullptr;
  }
  std::unique_ptr<T> p_;
};

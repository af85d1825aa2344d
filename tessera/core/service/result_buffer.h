// The owned, typed parameter of one result-channel command: it holds one object of the
// poster's type and destroys it with itself. The handler asks for the type it expects and gets
// none when the buffer holds another.
#pragma once

#include <memory>
#include <typeinfo>
#include <utility>

class Result_Buffer {
 public:
  template <class T>
  static std::unique_ptr<Result_Buffer> holding(std::unique_ptr<T> value) {
    return std::unique_ptr<Result_Buffer>(new Result_Buffer(std::move(value)));
  }
  template <class T>
  static std::unique_ptr<Result_Buffer> holding(T value) {
    return holding(std::make_unique<T>(std::move(value)));
  }

  Result_Buffer(const Result_Buffer&) = delete;
  Result_Buffer& operator=(const Result_Buffer&) = delete;

  // The held object; null when the buffer holds nothing or an object of another type.
  template <class T>
  T* get() const {
    return value_ && *type_ == typeid(T) ? static_cast<T*>(value_.get()) : nullptr;
  }

 private:
  template <class T>
  explicit Result_Buffer(std::unique_ptr<T> value)
      : value_(value.release(), [](void* p) { delete static_cast<T*>(p); }), type_(&typeid(T)) {}

  std::unique_ptr<void, void (*)(void*)> value_;
  const std::type_info* type_;
};

// One Qt Test program for every window test class: each class registers itself, and main runs
// them all in one QApplication (offscreen in CTest).
#pragma once

#include <QApplication>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

namespace kxtest {

using Qt_Test_Factory = std::function<std::unique_ptr<QObject>()>;

inline std::vector<Qt_Test_Factory>& qt_tests() {
  static std::vector<Qt_Test_Factory> all;
  return all;
}

struct Qt_Test_Registration {
  explicit Qt_Test_Registration(Qt_Test_Factory factory) { qt_tests().push_back(std::move(factory)); }
};

}  // namespace kxtest

#define KX_QT_TEST(Class)                                              \
  namespace {                                                          \
  const kxtest::Qt_Test_Registration kx_registration_##Class(         \
      [] { return std::unique_ptr<QObject>(std::make_unique<Class>()); }); \
  }

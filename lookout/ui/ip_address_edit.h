// Ip_Address_Edit: an IPv4 address typed in four fields of 0 to 255 with dots between them. A
// blank field reads as 0, so an untouched control gives 0.0.0.0. Typing '.' or a third digit
// moves on to the next field.
#pragma once

#include <QFrame>

#include <array>
#include <cstdint>

class QLineEdit;

class Ip_Address_Edit : public QFrame {
 public:
  explicit Ip_Address_Edit(QWidget* parent = nullptr);

  // First field most significant: 192.168.1.10 is 0xC0A8010A.
  std::uint32_t value() const;
  // Dotted text, first field first.
  QString text() const;
  QLineEdit* field(int index) const { return fields_[static_cast<std::size_t>(index)]; }
  void focus_first();

  static QString dotted(std::uint32_t value);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::array<QLineEdit*, 4> fields_{};
  std::array<QWidget*, 3> dots_{};
};

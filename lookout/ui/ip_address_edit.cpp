/*
 * Joins four line edits into one IPv4 address control. The validator limits each field as it is
 * typed, the textEdited handler and the event filter move the focus along, and value packs the
 * fields into one 32-bit number that text prints. No number is stored beside the fields: it is
 * computed from their texts on each call.
 */
#include "lookout/ui/ip_address_edit.h"

#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

namespace {

// 0 to 255 or blank; a larger number is refused as it is typed, never kept to be cut later.
class Octet_Validator : public QIntValidator {
 public:
  explicit Octet_Validator(QObject* parent) : QIntValidator(0, 255, parent) {}
  State validate(QString& input, int& position) const override {
    // QIntValidator would call an empty text unfinished; here it is a complete entry, because a
    // blank field counts as 0.
    if (input.isEmpty()) return Acceptable;
    bool number = false;
    const uint value = input.toUInt(&number);
    // Typing 6 after 25 would make 256, so the key is refused and the field stays at 25.
    if (!number || input.size() > 3 || value > 255) return Invalid;
    return QIntValidator::validate(input, position);
  }
};

}  // namespace

Ip_Address_Edit::Ip_Address_Edit(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
  // One validator serves the four fields, as it keeps nothing about the field it checks.
  auto* validator = new Octet_Validator(this);
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    auto* field = new QLineEdit(this);
    field->setFrame(false);
    field->setMaxLength(3);
    field->setAlignment(Qt::AlignCenter);
    field->setValidator(validator);
    field->installEventFilter(this);
    fields_[i] = field;
    if (i + 1 < fields_.size()) {
      // The textEdited signal comes from the user's edits and not from setText, so filling a field
      // from code does not move the focus.
      connect(field, &QLineEdit::textEdited, this, [this, i](const QString& text) {
        if (text.size() == 3) fields_[i + 1]->setFocus();
      });
      auto* dot = new QLabel(".", this);
      dot->setAlignment(Qt::AlignCenter);
      dots_[i] = dot;
    }
  }
  setFocusProxy(fields_[0]);
}

std::uint32_t Ip_Address_Edit::value() const {
  std::uint32_t result = 0;
  for (QLineEdit* field : fields_) {
    // A blank text converts to 0. The cap at 255 keeps a field from spilling into the bits of its
    // neighbour.
    const unsigned octet = std::min(field->text().toUInt(), 255u);
    result = (result << 8) | octet;
  }
  return result;
}

QString Ip_Address_Edit::text() const { return dotted(value()); }

QString Ip_Address_Edit::dotted(std::uint32_t value) {
  return QString("%1.%2.%3.%4").arg(value >> 24).arg((value >> 16) & 0xFF).arg((value >> 8) & 0xFF).arg(value & 0xFF);
}

void Ip_Address_Edit::focus_first() {
  fields_[0]->setFocus();
  fields_[0]->selectAll();
}

bool Ip_Address_Edit::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Period) {
    for (std::size_t i = 0; i + 1 < fields_.size(); ++i) {
      if (watched == fields_[i]) {
        fields_[i + 1]->setFocus();
        fields_[i + 1]->selectAll();
        // The key is consumed here, since the line edit's validator would refuse a dot. Leaving a
        // blank field this way is allowed.
        return true;
      }
    }
    return true;  // the last field takes no dot
  }
  return QFrame::eventFilter(watched, event);
}

void Ip_Address_Edit::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  const QRect inside = contentsRect();
  const int dot = 6;
  // The three dots take 18 pixels and the fields share the rest: 158 pixels inside give (158 - 18)
  // / 4 = 35 each. A remainder of up to 3 pixels stays unused at the right.
  const int width = (inside.width() - 3 * dot) / 4;
  int x = inside.left();
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    fields_[i]->setGeometry(x, inside.top(), width, inside.height());
    x += width;
    if (i < dots_.size()) {
      dots_[i]->setGeometry(x, inside.top(), dot, inside.height());
      x += dot;
    }
  }
}

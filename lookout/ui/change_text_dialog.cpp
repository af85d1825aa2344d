/*
 * Builds a one-line edit form and decides when its text may be taken. Each change in the edit sets
 * edited_ and recomputes whether the OK button is enabled. take() copies the edit into text_
 * before accepting, so after a cancel text_ still holds the text given to the constructor.
 */
#include "lookout/ui/change_text_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

Change_Text_Dialog::Change_Text_Dialog(const QString& caption, const QString& label, const QString& edit_id,
                                       const QString& note, const QString& text, QWidget* parent)
    : QDialog(parent), text_(text) {
  setWindowTitle(caption);
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(label, this));
  edit_ = new QLineEdit(text, this);
  edit_->setObjectName(edit_id);
  row->addWidget(edit_, 1);
  layout->addLayout(row);

  auto* note_label = new QLabel(note, this);
  note_label->setObjectName("1004");
  note_label->setWordWrap(true);
  QPalette grey = note_label->palette();
  grey.setColor(QPalette::WindowText, QColor(128, 128, 128));
  note_label->setPalette(grey);
  layout->addWidget(note_label);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  change_ = new QPushButton("修  改", this);
  change_->setObjectName("1");
  change_->setDefault(true);
  change_->setEnabled(false);
  auto* cancel = new QPushButton("取  消", this);
  cancel->setObjectName("2");
  buttons->addWidget(change_);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);

  // Connected after the edit received its initial text, so that filling does not count as an edit.
  // Typing the old text back leaves edited_ true, and the button then depends on acceptable()
  // alone.
  connect(edit_, &QLineEdit::textChanged, this, [this] {
    edited_ = true;
    refresh_change_button();
  });
  connect(change_, &QPushButton::clicked, this, [this] { take(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool Change_Text_Dialog::acceptable(const QString&) const { return true; }

// edited_ is tested first, so acceptable() is not asked about the untouched initial text.
void Change_Text_Dialog::refresh_change_button() { change_->setEnabled(edited_ && acceptable(edit_->text())); }

void Change_Text_Dialog::take() {
  // Enter in the edit presses the default button even while it is disabled.
  if (!change_->isEnabled()) return;
  text_ = edit_->text();
  accept();
}

// The common form of the domain and upload-port dialogs: one edit holding a copy of the text,
// "修  改" (OK) that stays disabled until the text is edited (and, for the port, until it is a
// port the services accept), "取  消" (Cancel), and a grey note.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

class Change_Text_Dialog : public QDialog {
 public:
  // The text the dialog holds: the one it was given until OK takes the edit's.
  const QString& text() const { return text_; }

  QLineEdit* edit() const { return edit_; }
  QPushButton* change_button() const { return change_; }

 protected:
  Change_Text_Dialog(const QString& caption, const QString& label, const QString& edit_id, const QString& note,
                     const QString& text, QWidget* parent);
  // Whether the edited text may be taken; every text by default.
  virtual bool acceptable(const QString& edited) const;
  // For subclasses that set a validator: call after it is set.
  void refresh_change_button();

 private:
  void take();

  QString text_;
  QLineEdit* edit_;
  QPushButton* change_;
  bool edited_ = false;
};

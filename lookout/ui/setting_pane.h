// The settings page: the selector on the left and, on the right, the container that shows one
// of its three panes at a time (server information, trusted domains, IP filter).
#pragma once

#include <QListWidget>
#include <QStackedWidget>
#include <QStyledItemDelegate>

#include <array>

// What a pane hears when it is shown and before another one is.
class CSettingPaneBase {
 public:
  virtual ~CSettingPaneBase() = default;
  virtual void OnPaneShow() {}
  virtual void OnPaneLeave() {}
};

class CWndSettingPane : public QStackedWidget {
 public:
  explicit CWndSettingPane(QWidget* parent = nullptr);

  // Adds the pane at the next index; `pane` is the widget's own CSettingPaneBase (null for a
  // pane that needs no notice).
  void add_pane(QWidget* widget, CSettingPaneBase* pane);
  // Leaves the visible pane, shows and focuses pane `index`, tells it; the visible index does
  // nothing.
  void SwitchPane(int index);
  int visible_index() const { return visible_; }

 private:
  std::array<CSettingPaneBase*, 3> panes_{};
  int visible_ = -1;
};

// The selector's look: 30-pixel rows, the text centred and cut with an ellipsis, white on
// RGB(49, 106, 197) when selected.
class Selector_Item_Delegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// A selector list (control 1012) whose selection switches the pane container's pane; the
// statistics page uses the same list without a container.
class CWndSettingItemSelector : public QListWidget {
 public:
  explicit CWndSettingItemSelector(const QStringList& items, QWidget* parent = nullptr);
  void set_pane(CWndSettingPane* pane) { pane_ = pane; }

 private:
  CWndSettingPane* pane_ = nullptr;
};

#include "lookout/ui/setting_pane.h"

#include <QPainter>

CWndSettingPane::CWndSettingPane(QWidget* parent) : QStackedWidget(parent) {}

void CWndSettingPane::add_pane(QWidget* widget, CSettingPaneBase* pane) {
  const int index = addWidget(widget);
  if (index >= 0 && index < static_cast<int>(panes_.size())) panes_[static_cast<std::size_t>(index)] = pane;
  // Panes reload what they show when they get the focus, and only SwitchPane may give it: a
  // click on a pane's background or Tab landing on it would drop rows the operator has not
  // saved yet. setFocus works whatever the policy.
  widget->setFocusPolicy(Qt::NoFocus);
}

void CWndSettingPane::SwitchPane(int index) {
  if (index == visible_ || index < 0 || index >= count()) return;
  auto pane_at = [this](int i) { return i >= 0 && i < static_cast<int>(panes_.size()) ? panes_[static_cast<std::size_t>(i)] : nullptr; };
  if (CSettingPaneBase* leaving = pane_at(visible_)) leaving->OnPaneLeave();
  setCurrentIndex(index);
  currentWidget()->setFocus();
  if (CSettingPaneBase* shown = pane_at(index)) shown->OnPaneShow();
  visible_ = index;
}

void Selector_Item_Delegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
  if (!index.isValid()) return;
  const bool selected = option.state & QStyle::State_Selected;
  painter->save();
  painter->fillRect(option.rect, selected ? QColor(49, 106, 197) : QColor(Qt::white));
  painter->setPen(selected ? QColor(Qt::white) : QColor(Qt::black));
  const QString text = option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, option.rect.width());
  painter->drawText(option.rect, Qt::AlignCenter | Qt::TextSingleLine, text);
  painter->restore();
}

QSize Selector_Item_Delegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  return QSize(QStyledItemDelegate::sizeHint(option, index).width(), 30);
}

CWndSettingItemSelector::CWndSettingItemSelector(const QStringList& items, QWidget* parent) : QListWidget(parent) {
  setObjectName("1012");
  setItemDelegate(new Selector_Item_Delegate(this));
  addItems(items);
  connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
    if (pane_ != nullptr) pane_->SwitchPane(row);
  });
}

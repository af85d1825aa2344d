/*
 * Holds the objects an advert applies to together with the text being edited for them. The
 * explorer replaces both through SetConfigObjects or OnConfigMoviePath, and OnSaveAdvConfig hands
 * the current pair to the manager. The save button's enabled state doubles as the mark of unsaved
 * typing.
 */
#include "lookout/ui/wnd_movie_adv.h"

#include "lookout/ui/movie_manager.h"
#include "lookout/ui/place_widget.h"

#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>

CWndMovieAdv::CWndMovieAdv(CMovieManager& manager, QWidget* parent) : QWidget(parent), manager_(manager) {
  setObjectName("movie_advert");
  setAutoFillBackground(true);
  QPalette face = palette();
  // The background fill paints with the Window role, so that role is given the button colour.
  face.setColor(QPalette::Window, face.color(QPalette::Button));
  setPalette(face);
  setMinimumHeight(140);

  object_label_ = label("配置对象:", Qt::AlignRight | Qt::AlignTop);
  display_ = label("", Qt::AlignLeft | Qt::AlignTop);
  display_->setWordWrap(true);
  const char* texts[4] = {"缓冲广告地址:", "暂停广告地址:", "跑马灯广告:", "文字链广告:"};
  for (int i = 0; i < 4; ++i) {
    labels_[i] = label(texts[i], Qt::AlignRight | Qt::AlignVCenter, i == 0);
    // Control number and array index are tied: edit() subtracts 1006 again, so 1008 is edits_[2].
    // Only index 0 is enabled.
    edits_[i] = make_edit(1006 + i, i == 0);
  }
  save_ = new QPushButton("保存配置", this);
  save_->setObjectName("1005");
  save_->setEnabled(false);
  connect(save_, &QPushButton::clicked, this, &CWndMovieAdv::OnSaveAdvConfig);
}

QLabel* CWndMovieAdv::label(const char* text, Qt::Alignment alignment, bool enabled) {
  auto* l = new QLabel(text, this);
  l->setAlignment(alignment);
  l->setEnabled(enabled);
  return l;
}

QLineEdit* CWndMovieAdv::make_edit(int id, bool enabled) {
  auto* e = new QLineEdit(this);
  e->setObjectName(QString::number(id));
  e->setEnabled(enabled);
  // Only the operator's typing counts as a change: texts set by the explorer do not.
  connect(e, &QLineEdit::textEdited, this, [this] { save_->setEnabled(true); });
  return e;
}

// Any other number gives null, which the caller must expect.
QLineEdit* CWndMovieAdv::edit(int id) const { return id >= 1006 && id <= 1009 ? edits_[id - 1006] : nullptr; }

void CWndMovieAdv::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int r = width();
  for (int i = 0; i < 4; ++i) {
    // The rows start at 10, 35, 60 and 85, so the last ends at 105, clear of the save button at
    // 115. At a width of 500 the fields span 90 to 480, the display ends at 415 and the button
    // spans 420 to 480.
    const int top = 10 + 25 * i;
    place(labels_[i], 5, top, 85, top + 20);
    place(edits_[i], 90, top, r - 20, top + 20);
  }
  place(object_label_, 5, 120, 85, 136);
  place(display_, 90, 120, r - 85, 179);
  place(save_, r - 80, 115, r - 20, 135);
}

void CWndMovieAdv::SetConfigObjects(std::vector<PathItem> items, const std::string& display,
                                    const std::string& buffer_text) {
  objects_ = std::move(items);
  display_->setText(QString::fromStdString(display));
  edits_[0]->setText(QString::fromStdString(buffer_text));
  for (int i = 1; i < 4; ++i) edits_[i]->clear();
  // Setting the texts does not touch the button, so typing meant for the previous objects would
  // otherwise leave it enabled.
  save_->setEnabled(false);
}

void CWndMovieAdv::OnConfigMoviePath(const std::string& dir) {
  KX_LOG_DEBUG(class_logger(), "OnConfigMoviePath()");
  display_->setText(QString::fromStdString(dir + "*"));
  objects_ = {PathItem{1, dir}};
  for (int i = 0; i < 3; ++i) edits_[i]->clear();
  save_->setEnabled(false);
}

void CWndMovieAdv::OnSaveAdvConfig() {
  KX_LOG_DEBUG(class_logger(), "OnSaveAdvConfig()");
  // Checked at the click, since the button does not follow the service. Returning here keeps the
  // text, objects and button as they are, so the save can be repeated once the service runs.
  if (!CMovieManager::service_running()) {
    manager_.services().prompts.information(this, "提示", "必须启动服务，才能配置广告！");
    return;
  }
  // An empty text is passed on as it is.
  manager_.SendAdvConfigToAgent(edits_[0]->text().toStdString(), objects_);
}

// CWndMovieAdv: the advert pane under the movie explorer. It shows the objects an advert
// configuration applies to (the explorer's selected rows, or the folder it lists) and the four
// advert fields, of which only the buffering advert is edited and sent; the pause, running and
// text-link adverts stay disabled and go out empty. "保存配置" is enabled by the operator's
// typing and disabled whenever the explorer hands over new objects.
#pragma once

#include "common/c2s/c2s_items.h"
#include "platform/logging/log.h"

#include <QWidget>

#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class CMovieManager;

class CWndMovieAdv : public QWidget {
 public:
  KX_CLASS_LOGGER("WndMovieAdv")

  CWndMovieAdv(CMovieManager& manager, QWidget* parent = nullptr);

  // The explorer's selection: the objects, their display text and the first file's buffering
  // advert (empty when a folder is among them).
  void SetConfigObjects(std::vector<PathItem> items, const std::string& display, const std::string& buffer_text);
  // The explorer listed `dir` (ending in '/'): the folder becomes the one object.
  void OnConfigMoviePath(const std::string& dir);
  void OnSaveAdvConfig();

  const std::vector<PathItem>& objects() const { return objects_; }
  QLabel* object_display() const { return display_; }
  QLineEdit* edit(int id) const;
  QPushButton* save_button() const { return save_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QLabel* label(const char* text, Qt::Alignment alignment, bool enabled = true);
  QLineEdit* make_edit(int id, bool enabled);

  CMovieManager& manager_;
  QLabel* object_label_ = nullptr;
  QLabel* display_ = nullptr;
  QLabel* labels_[4] = {};
  QLineEdit* edits_[4] = {};  // 1006 buffering, 1007 pause, 1008 running, 1009 text link
  QPushButton* save_ = nullptr;
  std::vector<PathItem> objects_;
};

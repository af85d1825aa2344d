// CWndServerInfo: the server information pane: the server address and, for the upload, advert
// and monitor ports, the port and whether it answers ("正常" green, anything else red).
#pragma once

#include "lookout/ui/setting_pane.h"
#include "platform/logging/log.h"

#include <QWidget>

#include <cstdint>
#include <functional>

class QLabel;

class CWndServerInfo : public QWidget, public CSettingPaneBase {
 public:
  KX_CLASS_LOGGER("CWndServerInfo")

  // `monitor_port`: the command worker's monitor port, read at each update.
  explicit CWndServerInfo(std::function<std::uint16_t()> monitor_port, QWidget* parent = nullptr);

  // Shows the shared server information as it is now; the result is not used.
  void UpdatePortInfo(int result);

  QString address() const;
  // Row 3, 4 or 5: the port number and its state text.
  QString port(int row) const;
  QString state(int row) const;
  QColor state_colour(int row) const;

 private:
  void set_state(int row, const QString& text);

  std::function<std::uint16_t()> monitor_port_;
  QLabel* address_ = nullptr;
  QLabel* ports_[3] = {};
  QLabel* states_[3] = {};
};

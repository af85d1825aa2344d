// CWndIPFilter: the settings page's IP filter pane: IPv4 address ranges whose viewers may play
// the published files ("允许播放") or may not ("不允许播放"), stored under
// "seedhost.ipfilter.config." and sent to the publish service with request 6. The entry whose
// two addresses are both "default" gives the type of every address outside the ranges.
#pragma once

#include "lookout/ui/list_pane_base.h"
#include "platform/logging/log.h"

class Ip_Address_Edit;
class QLabel;
class QPushButton;

class CWndIPFilter : public List_Pane_Base {
 public:
  KX_CLASS_LOGGER("WndIPFilter")

  CWndIPFilter(Ui_Services services, Gui_Bridge& bridge, QWidget* parent = nullptr);

  // The range of the two address controls, allowed or refused; a begin after the end is
  // refused with a message.
  void OnAllow();
  void OnRefuse();

  Ip_Address_Edit* begin_address() const { return begin_; }
  Ip_Address_Edit* end_address() const { return end_; }

 protected:
  QWidget* first_input() const override;
  void place_inputs() override;

 private:
  void add_range(bool allowed);

  QLabel* label_ = nullptr;
  QLabel* dash_ = nullptr;
  Ip_Address_Edit* begin_ = nullptr;
  Ip_Address_Edit* end_ = nullptr;
  QPushButton* allow_ = nullptr;
  QPushButton* refuse_ = nullptr;
};

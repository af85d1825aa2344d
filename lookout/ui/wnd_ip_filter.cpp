/*
 * Supplies the IP filter variant of the shared list pane: its layout, and a row with two address
 * controls and two buttons. Both buttons end in add_range, which checks the order of the addresses
 * and passes them as text to the base's add_typed_row.
 */
#include "lookout/ui/wnd_ip_filter.h"

#include "lookout/ui/ip_address_edit.h"
#include "lookout/ui/place_widget.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

namespace {

List_Pane_Base::Layout ip_filter_layout() {
  List_Pane_Base::Layout layout;
  layout.key_prefix = "seedhost.ipfilter.config.";
  // The begin key comes first, the same order in which add_range passes its two texts.
  layout.text_keys = {".beginip", ".endip"};
  layout.default_text = "默认（列表外的所有IP）";
  layout.allowed = "允许播放";
  layout.refused = "不允许播放";
  layout.headers = {"有效", "类型", "起始IP", "结束IP"};
  layout.widths = {40, 80, 150, 150};
  layout.list_top = 35;
  layout.list_id = 1022;
  layout.save_id = 1021;
  layout.toggle_command = 32790;
  layout.not_running = "必须启动服务，才能配置IP过滤！";
  layout.request = 6;
  return layout;
}

}  // namespace

CWndIPFilter::CWndIPFilter(Ui_Services services, Gui_Bridge& bridge, QWidget* parent)
    : List_Pane_Base(ip_filter_layout(), services, bridge, class_logger(), parent) {
  label_ = new QLabel("地址范围：", this);
  begin_ = new Ip_Address_Edit(this);
  dash_ = new QLabel("—", this);
  end_ = new Ip_Address_Edit(this);
  allow_ = new QPushButton("允许播放", this);
  allow_->setObjectName("1019");
  refuse_ = new QPushButton("不允许播放", this);
  refuse_->setObjectName("1020");
  connect(allow_, &QPushButton::clicked, this, &CWndIPFilter::OnAllow);
  connect(refuse_, &QPushButton::clicked, this, &CWndIPFilter::OnRefuse);
  // The chain starts at the end address's field 3; the order among the address fields before it is
  // not set here.
  setTabOrder(end_->field(3), allow_);
  setTabOrder(allow_, refuse_);
  setTabOrder(refuse_, list());
  setTabOrder(list(), save_button());
}

void CWndIPFilter::OnAllow() { add_range(true); }

void CWndIPFilter::OnRefuse() { add_range(false); }

void CWndIPFilter::add_range(bool allowed) {
  if (begin_->value() > end_->value()) {
    services_.prompts.information(this, "提示", "IP范围设置错误！");
    return;
  }
  add_typed_row(allowed, {begin_->text(), end_->text()});
}

QWidget* CWndIPFilter::first_input() const { return begin_->field(0); }

// The address controls are 22 pixels high and the buttons 20, so the buttons start 2 lower to
// share the bottom edge at 27.
void CWndIPFilter::place_inputs() {
  place(label_, 5, 10, 65, 30);
  place(begin_, 70, 5, 190, 27);
  place(dash_, 195, 8, 205, 28);
  place(end_, 210, 5, 330, 27);
  place(allow_, 335, 7, 415, 27);
  place(refuse_, 420, 7, 500, 27);
}

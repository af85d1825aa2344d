/*
 * Supplies the trusted-domain variant of the shared list pane: a layout with its texts, keys and
 * control numbers, plus one row of inputs above the list. Both buttons end in add_domain, which
 * passes the typed text to the base's add_typed_row.
 */
#include "lookout/ui/wnd_auth_domain.h"

#include "lookout/ui/place_widget.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

namespace {

List_Pane_Base::Layout auth_domain_layout() {
  List_Pane_Base::Layout layout;
  layout.key_prefix = "seedhost.authdomain.config.";
  // A single key, matching the single text add_domain passes for a row.
  layout.text_keys = {".domain"};
  layout.default_text = "默认（列表外的所有域名）";
  layout.allowed = "允许调用";
  layout.refused = "不允许调用";
  layout.headers = {"有效", "类型", "网站域名"};
  layout.widths = {40, 80, 300};
  layout.list_top = 33;
  layout.list_id = 1017;
  layout.save_id = 1016;
  layout.toggle_command = 32789;
  layout.not_running = "必须启动服务，才能配置信任域！";
  layout.request = 5;
  layout.finished_log = "OnConfigAuthDomainFinished--result=";
  return layout;
}

}  // namespace

CWndAuthDomain::CWndAuthDomain(Ui_Services services, Gui_Bridge& bridge, QWidget* parent)
    : List_Pane_Base(auth_domain_layout(), services, bridge, class_logger(), parent) {
  // The base is already constructed here, so list() and save_button() can be used below.
  // first_input and place_inputs depend on these controls and must not run before they exist.
  label_ = new QLabel("网站域名：", this);
  domain_ = new QLineEdit(this);
  domain_->setObjectName("1013");
  allow_ = new QPushButton("允许调用", this);
  allow_->setObjectName("1014");
  refuse_ = new QPushButton("不允许调用", this);
  refuse_->setObjectName("1015");
  connect(allow_, &QPushButton::clicked, this, &CWndAuthDomain::OnAllow);
  connect(refuse_, &QPushButton::clicked, this, &CWndAuthDomain::OnRefuse);
  // Tab order as the controls read: the inputs, then the list and the save button.
  setTabOrder(domain_, allow_);
  // Each call puts its second widget right after its first, so the pairs must run from front to
  // back.
  setTabOrder(allow_, refuse_);
  setTabOrder(refuse_, list());
  setTabOrder(list(), save_button());
}

void CWndAuthDomain::OnAllow() { add_domain(true); }

void CWndAuthDomain::OnRefuse() { add_domain(false); }

void CWndAuthDomain::add_domain(bool allowed) {
  // Taken as typed: not trimmed and not checked against the other rows.
  const QString domain = domain_->text();
  // Only a text of no characters is stopped; a single space passes and is added.
  if (domain.isEmpty()) {
    services_.prompts.information(this, "提示", "信任域不能为空！");
    return;
  }
  add_typed_row(allowed, {domain});
}

QWidget* CWndAuthDomain::first_input() const { return domain_; }

// The lowest edge is 28, which keeps the row above the layout's list_top of 33.
void CWndAuthDomain::place_inputs() {
  place(label_, 5, 8, 65, 28);
  place(domain_, 70, 5, 370, 25);
  place(allow_, 375, 5, 455, 25);
  place(refuse_, 460, 5, 540, 25);
}

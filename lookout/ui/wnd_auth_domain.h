// CWndAuthDomain: the settings page's trusted-domain pane: the web sites whose pages may call
// the published files ("允许调用") or may not ("不允许调用"), stored under
// "seedhost.authdomain.config." and sent to the publish service with request 5. The entry
// "default" gives the type of every site the list does not name.
#pragma once

#include "lookout/ui/list_pane_base.h"
#include "platform/logging/log.h"

class QLineEdit;
class QLabel;
class QPushButton;

class CWndAuthDomain : public List_Pane_Base {
 public:
  KX_CLASS_LOGGER("WndAuthDomain")

  CWndAuthDomain(Ui_Services services, Gui_Bridge& bridge, QWidget* parent = nullptr);

  // The domain as typed, allowed or refused; an empty text is refused with a message.
  void OnAllow();
  void OnRefuse();

  QLineEdit* domain_edit() const { return domain_; }

 protected:
  QWidget* first_input() const override;
  void place_inputs() override;

 private:
  void add_domain(bool allowed);

  QLabel* label_ = nullptr;
  QLineEdit* domain_ = nullptr;
  QPushButton* allow_ = nullptr;
  QPushButton* refuse_ = nullptr;
};

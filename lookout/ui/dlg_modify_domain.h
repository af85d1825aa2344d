// CDlgModifyDomain: changes the server's domain or address; any text, the empty one included.
#pragma once

#include "lookout/ui/change_text_dialog.h"

class CDlgModifyDomain : public Change_Text_Dialog {
 public:
  explicit CDlgModifyDomain(const QString& domain, QWidget* parent = nullptr);
};

// CDlgModifyUploadPort: changes the upload port. The edit takes digits only, and "修  改" is
// enabled only for a port the services accept (1..65534: the advert port is the upload port
// + 1): an empty text would be stored as 0, and a port above 65535 never equals the 16-bit
// port of conveyor's settings.conf, so every start of the console would rewrite that file and
// restart the daemon service.
#pragma once

#include "lookout/ui/change_text_dialog.h"

class CDlgModifyUploadPort : public Change_Text_Dialog {
 public:
  static constexpr long k_lowest = 1;
  static constexpr long k_highest = 65534;

  explicit CDlgModifyUploadPort(const QString& port, QWidget* parent = nullptr);

 protected:
  bool acceptable(const QString& edited) const override;
};

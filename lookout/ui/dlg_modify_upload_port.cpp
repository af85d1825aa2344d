/*
 * Narrows the shared text dialog to a port number: the validator limits typing to digits, and
 * acceptable judges the whole number.
 */
#include "lookout/ui/dlg_modify_upload_port.h"

#include <QLineEdit>
#include <QRegularExpressionValidator>

CDlgModifyUploadPort::CDlgModifyUploadPort(const QString& port, QWidget* parent)
    : Change_Text_Dialog("修改上传端口", "上传端口: ", "1003", "注: 修改本项会导致已经生成的播放地址无法正常播放。",
                         port, parent) {
  // Nine digits give at most 999999999, which fits a 32-bit long in acceptable.
  edit()->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,9}"), edit()));
}

bool CDlgModifyUploadPort::acceptable(const QString& edited) const {
  bool number = false;
  long port = edited.toLong(&number);
  return number && port >= k_lowest && port <= k_highest;
}

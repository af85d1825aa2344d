/*
 * Hands the address dialog's fixed texts and the current domain to the shared Change_Text_Dialog.
 */
#include "lookout/ui/dlg_modify_domain.h"

CDlgModifyDomain::CDlgModifyDomain(const QString& domain, QWidget* parent)
    : Change_Text_Dialog("修改域名/IP", "域名/IP: ", "1002",
                         "注: 推荐使用域名，修改本项会导致已经生成的播放地址无法正常播放。", domain, parent) {}

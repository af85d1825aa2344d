/*
 * Builds the export options form and reads the choices straight back from its widgets, so no
 * separate copy of them is kept. The constructor ties each optional part to its check box;
 * OnExport checks the ticked parts and either leaves the form open with a message or ends it with
 * k_export. The getters report what the widgets hold whether or not the box is ticked, so a caller
 * asks use_time and use_keyword before using the range or the keyword.
 */
#include "lookout/ui/dlg_export_url.h"

#include "lookout/ui/facades.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

CDlgAdvanceExportUrl::CDlgAdvanceExportUrl(const Clock& clock, UiPrompts& prompts, QWidget* parent)
    : QDialog(parent), prompts_(prompts) {
  setObjectName("220");
  setWindowTitle("导出设置");
  auto* grid = new QGridLayout(this);

  use_time_ = new QCheckBox("导出时间范围", this);
  use_time_->setObjectName("1013");
  const QString format = "yyyy-MM-dd HH:mm:ss";
  const std::int64_t now = clock.now();
  begin_ = new QDateTimeEdit(QDateTime::fromSecsSinceEpoch(now - 43200), this);
  begin_->setObjectName("1020");
  end_ = new QDateTimeEdit(QDateTime::fromSecsSinceEpoch(now), this);
  end_->setObjectName("1021");
  for (QDateTimeEdit* e : {begin_, end_}) {
    e->setDisplayFormat(format);
    // The toggled signal comes only on a change of the box, so the initial greyed state that
    // matches the unticked box is set by hand here.
    e->setEnabled(false);
  }
  connect(use_time_, &QCheckBox::toggled, this, [this](bool on) {
    begin_->setEnabled(on);
    end_->setEnabled(on);
  });
  grid->addWidget(use_time_, 0, 0, 1, 3);
  grid->addWidget(begin_, 1, 0);
  grid->addWidget(new QLabel("-", this), 1, 1);
  grid->addWidget(end_, 1, 2);

  use_keyword_ = new QCheckBox("按关键字过滤", this);
  use_keyword_->setObjectName("1014");
  keyword_ = new QLineEdit(this);
  keyword_->setObjectName("1012");
  keyword_->setEnabled(false);
  connect(use_keyword_, &QCheckBox::toggled, keyword_, &QLineEdit::setEnabled);
  grid->addWidget(use_keyword_, 2, 0, 1, 3);
  grid->addWidget(keyword_, 3, 0, 1, 3);

  auto* formats = new QHBoxLayout;
  formats->addWidget(new QLabel("格式：", this));
  auto* group = new QButtonGroup(this);
  const char* texts[3] = {"按目录归类", "仅原文件名", "目录+文件"};
  for (int i = 0; i < 3; ++i) {
    formats_[i] = new QRadioButton(texts[i], this);
    formats_[i]->setObjectName(QString::number(1015 + i));
    // The button id, the array index and the value of export_type are the same number, so the
    // order of the texts above fixes what each returned type means.
    group->addButton(formats_[i], i);
    formats->addWidget(formats_[i]);
  }
  // One format is chosen from the start, and the fallback of export_type names the same one.
  formats_[0]->setChecked(true);
  grid->addLayout(formats, 4, 0, 1, 3);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  export_ = new QPushButton("导出", this);
  export_->setObjectName("1023");
  export_->setDefault(true);
  auto* cancel = new QPushButton("取消", this);
  cancel->setObjectName("2");
  buttons->addWidget(export_);
  buttons->addWidget(cancel);
  grid->addLayout(buttons, 5, 0, 1, 3);
  connect(export_, &QPushButton::clicked, this, &CDlgAdvanceExportUrl::OnExport);
  // Escape goes through QDialog::reject and gives 0 instead of 2, so a caller tests for k_export
  // rather than for k_cancel.
  connect(cancel, &QPushButton::clicked, this, [this] { done(k_cancel); });
}

bool CDlgAdvanceExportUrl::use_time() const { return use_time_->isChecked(); }
bool CDlgAdvanceExportUrl::use_keyword() const { return use_keyword_->isChecked(); }
std::string CDlgAdvanceExportUrl::keyword() const { return keyword_->text().toStdString(); }

std::uint64_t CDlgAdvanceExportUrl::begin_time() const {
  const qint64 s = begin_->dateTime().toSecsSinceEpoch();
  // A time before 1970 is negative and would wrap to a huge unsigned number (-1 becomes
  // 18446744073709551615), so it is cut to 0.
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

std::uint64_t CDlgAdvanceExportUrl::end_time() const {
  const qint64 s = end_->dateTime().toSecsSinceEpoch();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

int CDlgAdvanceExportUrl::export_type() const {
  for (int i = 0; i < 3; ++i) {
    if (formats_[i]->isChecked()) return i;
  }
  return 0;
}

void CDlgAdvanceExportUrl::OnExport() {
  // Equal times pass as a range of one instant. An unticked range is not checked.
  if (use_time() && end_time() < begin_time()) {
    prompts_.information(this, "提示", "时间范围错误！");
    return;
  }
  // Only a text of no characters is refused; one made of blanks passes.
  if (use_keyword() && keyword_->text().isEmpty()) {
    prompts_.information(this, "提示", "关键字为空！");
    return;
  }
  KX_LOG_DEBUG(class_logger(), "OnExport--useTime=" << (use_time() ? "true" : "false")
                                                    << ", useKeyword=" << (use_keyword() ? "true" : "false"));
  done(k_export);
}

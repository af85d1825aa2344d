/*
 * Builds a grid of labels once, then refills it from the shared server information on each call of
 * UpdatePortInfo. The three ports live in arrays indexed 0 to 2 and sit in grid rows 2 to 4, while
 * set_state and the accessors take rows 3 to 5 and subtract 3. No timer or signal is connected
 * here, so the address, ports and states stay blank until UpdatePortInfo is called.
 */
#include "lookout/ui/server_info_pane.h"

#include "lookout/core/server_info.h"

#include <QGridLayout>
#include <QLabel>

CWndServerInfo::CWndServerInfo(std::function<std::uint16_t()> monitor_port, QWidget* parent)
    : QWidget(parent), monitor_port_(std::move(monitor_port)) {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(5, 10, 5, 5);
  grid->setHorizontalSpacing(5);
  grid->setVerticalSpacing(4);
  grid->setColumnMinimumWidth(0, 100);
  grid->setColumnMinimumWidth(1, 50);
  auto label = [this, grid](const char* text, int row) {
    auto* l = new QLabel(text, this);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setFixedHeight(16);
    grid->addWidget(l, row, 0);
  };
  label("", 0);
  grid->addWidget(new QLabel(this), 0, 1, 1, 2);
  label("服务器地址：", 1);
  address_ = new QLabel(this);
  grid->addWidget(address_, 1, 1, 1, 2);
  const char* names[3] = {"上传端口：", "广告端口：", "服务监控端口："};
  const char* ids[3] = {"1030", "1031", "1032"};
  for (int i = 0; i < 3; ++i) {
    label(names[i], i + 2);
    ports_[i] = new QLabel(this);
    grid->addWidget(ports_[i], i + 2, 1);
    states_[i] = new QLabel(this);
    states_[i]->setObjectName(ids[i]);
    grid->addWidget(states_[i], i + 2, 2);
  }
  grid->setColumnStretch(2, 1);
  // Row 5 holds no widget and takes the spare height, as column 2 takes the spare width, so the
  // rows stay packed at the top.
  grid->setRowStretch(5, 1);
}

void CWndServerInfo::UpdatePortInfo(int) {
  ServerInfo& info = server_info();
  const std::string address = info.ServerAddr();
  const unsigned running = info.service_running.load();
  // Calling an empty std::function throws, so a pane built without a callback shows 7352 instead.
  const std::uint16_t monitor = monitor_port_ ? monitor_port_() : 7352;
  KX_LOG_INFO(class_logger(), "UpdateServerInfo(). " << "; server addr: " << address
                                                     << "; Service is running: " << running
                                                     << "; _CDNPort:" << info.CDNPort.load()
                                                     << "; CDNPortStatus: " << info.CDNPortStatus.load()
                                                     << "; _AdvPort:" << info.AdvPort.load()
                                                     << "; _AdvPortStatus: " << info.AdvPortStatus.load()
                                                     << "; _MonitorPort:" << monitor
                                                     << "; _MonitorStatus: " << info.service_unreachable.load());
  address_->setText(QString::fromStdString(address));
  // These loads are separate from those of the log line, so a value that changes in between can be
  // shown differently from what was logged.
  const std::uint32_t numbers[3] = {info.CDNPort.load(), info.AdvPort.load(), monitor};
  const std::uint32_t statuses[3] = {info.CDNPortStatus.load(), info.AdvPortStatus.load(),
                                     info.service_unreachable.load()};
  for (int i = 0; i < 3; ++i) {
    ports_[i]->setText(QString::number(numbers[i]));
    // A stopped service outranks the port statuses: with running 0, even a status of 0 shows
    // "服务停止". Otherwise any nonzero status means "异常". For i = 0 the row is 3, which set_state
    // maps back to states_[0].
    set_state(i + 3, running == 0 ? "服务停止" : statuses[i] != 0 ? "异常" : "正常");
  }
}

void CWndServerInfo::set_state(int row, const QString& text) {
  QLabel* state = states_[row - 3];
  state->setText(text);
  QPalette palette = state->palette();
  // The colour is decided by comparing the text, so this literal must stay identical to the one
  // UpdatePortInfo passes, or a working port turns red.
  palette.setColor(QPalette::WindowText, text == "正常" ? QColor(0, 128, 0) : QColor(255, 0, 0));
  state->setPalette(palette);
}

QString CWndServerInfo::address() const { return address_->text(); }
// The row is not range-checked here or in the two accessors below: it must be 3, 4 or 5.
QString CWndServerInfo::port(int row) const { return ports_[row - 3]->text(); }
QString CWndServerInfo::state(int row) const { return states_[row - 3]->text(); }
QColor CWndServerInfo::state_colour(int row) const { return states_[row - 3]->palette().color(QPalette::WindowText); }

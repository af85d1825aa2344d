/*
 * Each run of the periodic task sends one ping through the process-wide Stat_Report.
 */
#include "tessera/hub/quma_ping_task.h"

#include "tessera/hub/stat_report.h"

QUMA_Ping_Task::QUMA_Ping_Task(proactor::Proactor* proactor)
    : Periodic_Task(ACE_Time_Value(interval_seconds), true, proactor) {}

void QUMA_Ping_Task::exec_task() { Stat_Report::instance()->ping(); }

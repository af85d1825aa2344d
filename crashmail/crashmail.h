// The crash reporter's exported C interface (libcrashmail.so). Texts are UTF-8. Host programs
// load the library by file name and look these up by name.
#pragma once

#include <signal.h>

#define CRASHMAIL_EXPORT extern "C" __attribute__((visibility("default")))

// Initialises capture for the application; the texts may be null. Returns 1.
CRASHMAIL_EXPORT int InitCrashMail(const char* app_name, const char* app_version, const char* restart_path,
                                   const char* restart_param);
// The same, with the detail and settings file names (null or empty: "BugDetail.dat",
// "CrashMail.ini"), both relative to the host program's folder.
CRASHMAIL_EXPORT int InitCrashMailEx(const char* app_name, const char* app_version, const char* restart_path,
                                     const char* restart_param, const char* detail_name, const char* settings_name);
// The number of call-stack frames a report lists (5..50 when used). Returns the value.
CRASHMAIL_EXPORT int SetStackLevel(int level);
// Null leaves a value unchanged.
CRASHMAIL_EXPORT void SetRestartInfo(const char* restart_path, const char* restart_param);
// 1 when the signal (as a SA_SIGINFO handler receives it) is a read access violation, else 0.
CRASHMAIL_EXPORT int IndulgeExceptionFilter(const siginfo_t* info, const void* ucontext);
// 0 normal (beep and viewer), 1 silent; ignored when the settings file fixes the mode.
CRASHMAIL_EXPORT void SetBugShowMode(int mode);
// Starts the background upload of the last report (host: "name[:port]", null or empty: the
// settings file's "ReportUrl"). Returns 1, or 0 when the thread cannot be created.
CRASHMAIL_EXPORT int StartSendReport(const char* host);
// Stops the upload, waiting at most 500 ms. Returns 1.
CRASHMAIL_EXPORT int StopSendReport();

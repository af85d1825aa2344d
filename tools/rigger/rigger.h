// The installer's plug-in: plain C entry points that the package's maintainer scripts call
// (through the `rigger` command) to install, start, stop and remove services, to close the
// system's windows before an upgrade or a removal, to check the desktop client that a package
// needs, and to run programs until the system's processes have ended.
// Every entry point returns 0 for success and a small negative number for a failure, except
// where said otherwise.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// The two services ("ZRSeedHost" and its twin "ZRSeedHostUpdate"), automatic start.
// install: 0 created or already there; -1 the service manager cannot be opened; -2 another
// service has the same display name; -4 any other failure.
int install_seedhost(const char* binary_path);
int install_seedhostupdate(const char* binary_path);
// start: 0 running; -1 manager; -2 service cannot be opened; -3 start refused; -4 first status
// query failed; -6 a status query failed while waiting; -10 not running after about 300 s.
int start_seedhost(void);
int start_seedhostupdate(void);
// stop: 0 stopped; -1 manager; -2 service cannot be opened (silent here, with a message in the
// un_ variants); -3 status query failed; -5 stop failed; -10 not stopped after about 60 s.
int stop_seedhost(void);
int stop_seedhostupdate(void);
int un_stop_seedhost(void);
int un_stop_seedhostupdate(void);
// remove: 0 deleted; -1 manager, or the service cannot be opened (unstall_seedhost: 0, silent;
// unstall_seedhostupdate: -1, silent; un_ variants: -1 with a message); -2 delete failed.
int unstall_seedhost(void);
int unstall_seedhostupdate(void);
int un_unstall_seedhost(void);
int un_unstall_seedhostupdate(void);

// Checks the desktop client's version and asks it to quit. result: at least 8 bytes; 0 with
// "succeed" in it, 1 with "cancel" or an empty text.
int QuitVod(char* result);
// Closes the publish platform's windows (upgrade), or those and the console (removal). 0.
int Quitseedhostm(void);
int Quitseedhostmonitor(void);
// The setup folder: the desktop client's folder + "/Program", else "/opt/Program". path: at
// least 260 bytes; the text is cut to 259 bytes. 0.
int GetSetupPath(char* path);
// Does nothing. 0.
int FinishSetup(void);
// Runs the program with its parameters (split at blanks, double quotes group) and waits until
// it has ended and no program of the system (conveyor, tessera, sentinel, an updater) runs from
// this library's install tree any more: 1; -3 no process was started; -1 the process list
// cannot be read; -10 something still ran when the wait's limit (RIGGER_WAIT_SECONDS, default
// 60 s, counted from the start) was reached.
int ExecUntilFinish(const char* program, const char* parameters);
// Runs the program without output and waits until it has ended: 0; -3 no process was started.
int ExecWaitHide(const char* program, const char* parameters);

#ifdef __cplusplus
}
#endif

// The exit statuses of cfx-run and `cfx-run check`, one per way a command can end.
#pragma once

namespace cfxstandin {

enum RunnerStatus : int {
  kRunnerOk = 0,
  kRunnerTagReport = 1,       // the tag raised an error report
  kRunnerUsage = 2,           // the command line is wrong
  kRunnerUnreadableFile = 3,  // the CSV file or the database cannot be opened or read
  kRunnerMalformedCsv = 4,    // the CSV file is malformed
  kRunnerSqlError = 5,        // SQLite rejected the database, the query or a value
  kRunnerCannotLoad = 6,      // the plug-in cannot be loaded
  kRunnerNoEntry = 7,         // the library does not export ProcessTagRequest
  kRunnerTagFault = 8,        // the plug-in broke the tag interface's rules
  kRunnerOutOfMemory = 9,     // the query does not fit in memory
  kRunnerCrashed = 10,        // isolated: the plug-in crashed or ended the process
  kRunnerTimedOut = 11,       // isolated: the call outlived the timeout
  kRunnerCannotWrite = 12,    // standard output could not be written
  // cfx-run was asked to end (SIGHUP, SIGINT, SIGTERM) during the run: the status is
  // this plus the signal's number (129, 130, 143), and the program ends by the signal
  // itself, as a shell expects (run/termination_signals.h).
  kRunnerInterrupted = 128,
};

}  // namespace cfxstandin

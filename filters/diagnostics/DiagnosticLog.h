// The diagnostic log of a renderer. Lines carry no automatic prefix; each is
// ended with std::endl so the file is complete up to the last line written.
// Its texts of media types, GUIDs and results are DiagnosticText.h's.
#pragma once

#include <fstream>
#include <string>

#include "DiagnosticText.h"

// Opens `log` for writing, truncating an existing file; other processes may
// read and write the file meanwhile. An empty path or a failed open leaves the
// stream closed, and everything written to a closed stream is lost.
void openLog(std::ofstream& log, const std::string& path);

// One renderer's log file, opened at construction by openLog's rules and
// closed with the object. Its owner hands the stream to every part that
// writes lines; they write under the renderer's _filterLock.
class DiagnosticLog {
 public:
  // An empty path keeps the log closed.
  explicit DiagnosticLog(const std::string& path) { openLog(_file, path); }
  DiagnosticLog(const DiagnosticLog&) = delete;
  DiagnosticLog& operator=(const DiagnosticLog&) = delete;

  std::ostream& stream() { return _file; }
  // Ends the file early, so a reader sees all of it while the owner lives.
  void close() { _file.close(); }

 private:
  std::ofstream _file;
};

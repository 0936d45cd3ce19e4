#include "DiagnosticLog.h"

void openLog(std::ofstream& log, const std::string& path) {
  if (path.empty()) return;
  // The C runtime's default sharing on Windows denies nobody, which is what a
  // log that is watched while it grows needs.
  log.open(path, std::ios::out | std::ios::trunc);
}

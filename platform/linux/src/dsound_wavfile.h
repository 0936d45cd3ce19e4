// The virtual device's file output: a RIFF/WAVE file in the format of the
// first buffer played, whose sizes are kept right after every run so that
// the file is complete even when the process ends without releasing the device.
//
// Thread contract: any thread; calls are serialised inside.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "win/types.h"

namespace va::dsound {

class WavFileWriter {
 public:
  ~WavFileWriter();

  // Creates (or empties) the file; false with the reason when it cannot.
  bool open(const std::string& path, std::string& failure);

  // Appends played bytes in the given format. The first call fixes the
  // file's format; bytes in another format are left out (false).
  bool append(const std::vector<BYTE>& formatBlock, const BYTE* data, std::size_t n);
  // Writes the current sizes into the headers.
  void finishRun();

 private:
  void writeSizes();

  std::mutex _mutex;  // guards everything below
  std::FILE* _file = nullptr;
  std::vector<BYTE> _format;
  long _dataSizeOffset = 0;
  std::uint64_t _dataBytes = 0;
};

}  // namespace va::dsound

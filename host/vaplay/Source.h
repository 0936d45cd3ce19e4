// The source filter vaplay plays a file with: the wave source for RIFF/WAVE
// (the file's own bytes, every format the renderer takes), and for any
// other file the decoded-file source over libsndfile.
#pragma once

#include <string>
#include <vector>

#include "ComPtr.h"
#include "platform.h"

namespace va::vaplay {

struct PlayerSource {
  ComPtr<IBaseFilter> filter;
  const wchar_t* name = L"";
  std::vector<BYTE> format;  // the format block the source offers
  std::string problem;       // why the file cannot be played, when no filter was made
};

PlayerSource openSource(const std::string& path);

}  // namespace va::vaplay

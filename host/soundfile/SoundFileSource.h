// The source filter for files that are not RIFF/WAVE: the wave source's pin
// (seeking, rates, end of stream) streaming what libsndfile decodes.
#pragma once

#include <memory>
#include <string>

#include "ComPtr.h"
#include "SoundFileReader.h"
#include "platform.h"

namespace va::host {

// {5D2A9C84-3B61-4E7F-8C05-A9E4B1D6F273}
inline constexpr GUID CLSID_VaSoundFileSource = {
    0x5D2A9C84, 0x3B61, 0x4E7F, {0x8C, 0x05, 0xA9, 0xE4, 0xB1, 0xD6, 0xF2, 0x73}};

struct SoundFileOpen {
  std::string problem;  // empty when the filter was made
  SoundFileInfo info;
  std::vector<BYTE> format;  // the format block the pin offers
  std::shared_ptr<const DecodeDamage> damage;  // where the file first failed to decode
  explicit operator bool() const { return problem.empty(); }
};

SoundFileOpen createSoundFileSource(const std::string& path, ComPtr<IBaseFilter>& filter);

}  // namespace va::host

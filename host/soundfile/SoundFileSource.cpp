/*
 * Opens a sound file with a SoundFileReader and hands the reader to a wave source filter,
 * reporting either the problem or what the file holds.
 */
#include "SoundFileSource.h"

#include <memory>

#include "WaveSourceFilter.h"

namespace va::host {

SoundFileOpen createSoundFileSource(const std::string& path, ComPtr<IBaseFilter>& filter) {
  filter.reset();
  SoundFileOpen result;
  auto reader = std::make_unique<SoundFileReader>();
  result.problem = reader->open(path);
  result.info = reader->info();
  if (!result) return result;
  // Read out before the reader is given away below.
  result.format = reader->layout().format;
  result.damage = reader->damage();
  if (FAILED(WaveSourceFilter::createFrom(std::move(reader), CLSID_VaSoundFileSource, filter)))
    result.problem = "there is not enough memory";
  return result;
}

}  // namespace va::host

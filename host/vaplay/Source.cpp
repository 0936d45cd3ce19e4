/*
 * Chooses the source for a path by trying the WAVE parser first and acting on its fault. Only a
 * file that turns out not to be RIFF/WAVE goes on to openDecodedSource; other faults end with a
 * text in problem.
 */
#include "Source.h"

#include "WaveSourceFilter.h"

namespace va::vaplay {

PlayerSource openSource(const std::string& path) {
  PlayerSource source;
  const host::WaveParse parse = host::WaveSourceFilter::create(path, source.filter);
  switch (parse.fault) {
    case host::WaveFault::None:
      source.name = L"Wave source";
      source.format = parse.layout.format;
      source.isWave = true;
      return source;
    case host::WaveFault::CannotOpen:
      source.problem = path + " cannot be read: " + parse.detail;
      return source;
    case host::WaveFault::NotRiff:
    case host::WaveFault::NotWave: break;
    default:
      source.problem = path + " is not a playable WAVE file: " + parse.detail;
      return source;
  }
  openDecodedSource(path, parse.detail, source);
  return source;
}

}  // namespace va::vaplay

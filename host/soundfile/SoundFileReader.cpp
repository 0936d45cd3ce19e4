#include "SoundFileReader.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>

namespace va::host {

namespace {

// Beyond these, a header is more likely damaged than describing real audio,
// and the wave format's 16-bit block size could not hold a frame.
constexpr int kMaxChannels = 32;
constexpr int kMaxRate = 768000;

constexpr WORD kExtensibleExtra = 22;

SoundSample sampleOf(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
    case SF_FORMAT_IMA_ADPCM:
    case SF_FORMAT_MS_ADPCM:
    case SF_FORMAT_GSM610:
    case SF_FORMAT_DPCM_8:
    case SF_FORMAT_DPCM_16:
    case SF_FORMAT_DWVW_12:
    case SF_FORMAT_DWVW_16:
    case SF_FORMAT_ALAC_16:
      return SoundSample::Pcm16;
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_DWVW_24:
    case SF_FORMAT_ALAC_20:
    case SF_FORMAT_ALAC_24:
      return SoundSample::Pcm24;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_ALAC_32:
      return SoundSample::Pcm32;
    default:  // float, double and the lossy codecs
      return SoundSample::Float32;
  }
}

unsigned bytesOf(SoundSample sample) {
  switch (sample) {
    case SoundSample::Pcm16: return 2;
    case SoundSample::Pcm24: return 3;
    default: return 4;
  }
}

DWORD speakerMask(unsigned channels) {
  switch (channels) {
    case 1: return 0x4;     // front centre
    case 2: return 0x3;     // front left, right
    case 3: return 0x7;     // and centre
    case 4: return 0x33;    // front and back pairs
    case 5: return 0x37;    // and centre
    case 6: return 0x3F;    // 5.1
    case 7: return 0x13F;   // 5.1 and back centre
    case 8: return 0x63F;   // 7.1
    default: return 0;
  }
}

// libsndfile's seek into Vorbis lands on the right frame with the decoder's
// overlap from before it unprimed, so the first block after it comes out
// wrong. A seek this far earlier, decoding on to the frame, primes it: more
// than a Vorbis long block, and Opus' 80 ms of pre-skip at 48 kHz.
constexpr std::uint64_t kLossySeekPreroll = 8192;

// Frames decoded at opening to learn that the file holds any audio.
constexpr std::uint64_t kProbeFrames = 4096;
// How far past a frame that stopped the decoder the first new start lies.
constexpr std::uint64_t kResumeStep = 1024;

// libsndfile takes an MPEG file's length from its header or its bit rate:
// an estimate, a little longer than what decodes.
bool isMpeg(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III:
      return true;
    default:
      return false;
  }
}

bool isLossy(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
      return true;
    default:
      return isMpeg(format);
  }
}

std::string formatName(int format) {
  SF_FORMAT_INFO info{};
  info.format = format;
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || !info.name) return "an unnamed format";
  return info.name;
}

}  // namespace

std::vector<BYTE> soundFormatBlock(SoundSample sample, unsigned channels, unsigned rate) {
  const bool isFloat = sample == SoundSample::Float32;
  const unsigned bytes = bytesOf(sample);
  const bool extensible = channels > 2;
  std::vector<BYTE> block(sizeof(WAVEFORMATEX) + (extensible ? kExtensibleExtra : 0), 0);
  WAVEFORMATEXTENSIBLE format{};
  format.Format.wFormatTag = extensible ? WAVE_FORMAT_EXTENSIBLE : isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
  format.Format.nChannels = WORD(channels);
  format.Format.nSamplesPerSec = rate;
  format.Format.nBlockAlign = WORD(channels * bytes);
  format.Format.nAvgBytesPerSec = rate * channels * bytes;
  format.Format.wBitsPerSample = WORD(bytes * 8);
  format.Format.cbSize = extensible ? kExtensibleExtra : 0;
  format.Samples.wValidBitsPerSample = WORD(bytes * 8);
  format.dwChannelMask = speakerMask(channels);
  format.SubFormat = isFloat ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
  std::memcpy(block.data(), &format, block.size());
  return block;
}

void SoundFileReader::Closer::operator()(sf_private_tag* file) const { sf_close(file); }

SoundFileReader::SoundFileReader() = default;
SoundFileReader::~SoundFileReader() = default;

std::string SoundFileReader::openFile(SF_INFO& info) {
  _file.reset(sf_open(_path.c_str(), SFM_READ, &info));
  if (!_file) return sf_strerror(nullptr);
  // Integers read as floats keep their scale: full scale is 1.0.
  sf_command(_file.get(), SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
  return {};
}

std::string SoundFileReader::open(const std::string& path) {
  _path = path;
  _layout = {};
  _position = _decoderAt = _end = 0;
  SF_INFO info{};
  if (std::string problem = openFile(info); !problem.empty()) return problem;
  _info.container = formatName(info.format & SF_FORMAT_TYPEMASK);
  _info.codec = formatName(info.format & SF_FORMAT_SUBMASK);
  auto refuse = [&](std::string why) {
    _file.reset();
    return why;
  };
  if (info.channels < 1 || info.channels > kMaxChannels)
    return refuse("it has " + std::to_string(info.channels) + " channels (1 to " + std::to_string(kMaxChannels) +
                  " can be played)");
  if (info.samplerate < 1 || info.samplerate > kMaxRate)
    return refuse("it has a sample rate of " + std::to_string(info.samplerate) + " Hz");
  if (!info.seekable) return refuse("it does not allow seeking (" + _info.container + ")");
  // A stream whose length is unknown reports the largest count there is; a
  // damaged header may claim any other.
  if (info.frames <= 0 || info.frames >= SF_COUNT_MAX / 1024) return refuse("it holds no audio of a known length");
  _info.sample = sampleOf(info.format);
  _seekPreroll = isLossy(info.format) ? kLossySeekPreroll : 0;
  _lengthIsEstimate = isMpeg(info.format);
  _layout.format = soundFormatBlock(_info.sample, unsigned(info.channels), unsigned(info.samplerate));
  _layout.dataBytes = std::uint64_t(info.frames) * _layout.blockAlign();
  _end = _layout.frames();
  // A file that opens may still decode to nothing at all.
  std::vector<BYTE> first(std::size_t(std::min<std::uint64_t>(_end, kProbeFrames)) * _layout.blockAlign());
  if (read(0, first.size() / _layout.blockAlign(), first.data()) <= 0)
    return refuse("it holds no audio that can be decoded (" + _info.container + ", " + _info.codec + ")");
  return {};
}

bool SoundFileReader::seekTo(std::uint64_t frame) {
  const std::uint64_t from = frame > _seekPreroll ? frame - _seekPreroll : 0;
  if (sf_seek(_file.get(), sf_count_t(from), SEEK_SET) < 0) return false;
  std::uint64_t at = from;
  std::vector<float> discarded;
  const std::size_t channels = _layout.wave().nChannels;
  while (at < frame) {
    const auto count = sf_count_t(std::min<std::uint64_t>(frame - at, 1024));
    discarded.resize(std::size_t(count) * channels);
    const sf_count_t got = sf_readf_float(_file.get(), discarded.data(), count);
    if (got <= 0) return false;
    at += std::uint64_t(got);
  }
  _position = _decoderAt = frame;
  return true;
}

std::uint64_t SoundFileReader::decode(std::uint64_t frames, BYTE* out, bool& failed) {
  const auto count = sf_count_t(frames);
  sf_count_t got = 0;
  switch (_info.sample) {
    case SoundSample::Pcm16: got = sf_readf_short(_file.get(), reinterpret_cast<short*>(out), count); break;
    case SoundSample::Pcm32: got = sf_readf_int(_file.get(), reinterpret_cast<int*>(out), count); break;
    case SoundSample::Float32: got = sf_readf_float(_file.get(), reinterpret_cast<float*>(out), count); break;
    case SoundSample::Pcm24: {
      // libsndfile gives 24-bit audio in the top bytes of 32-bit integers.
      const std::size_t channels = _layout.wave().nChannels;
      _wide.resize(std::size_t(count) * channels);
      got = sf_readf_int(_file.get(), _wide.data(), count);
      for (std::size_t i = 0; got > 0 && i < std::size_t(got) * channels; ++i) {
        const auto value = std::uint32_t(_wide[i]);
        out[3 * i] = BYTE(value >> 8);
        out[3 * i + 1] = BYTE(value >> 16);
        out[3 * i + 2] = BYTE(value >> 24);
      }
      break;
    }
  }
  failed = got < 0 || sf_error(_file.get()) != SF_ERR_NO_ERROR;
  return got > 0 ? std::uint64_t(got) : 0;
}

bool SoundFileReader::resumeAfter(std::uint64_t frame) {
  // A decoder that lost its way seeks no more; a fresh one tries ever
  // further ahead, so that a long damaged stretch costs few attempts.
  for (std::uint64_t step = kResumeStep; frame + step < _end; step *= 2) {
    SF_INFO info{};
    if (!openFile(info).empty()) break;
    if (seekTo(frame + step)) {
      _position = frame;
      return true;
    }
  }
  return false;
}

void SoundFileReader::endAt(std::uint64_t frame) {
  if (frame < _end && !_lengthIsEstimate) _damage->note(frame);
  _end = frame;
}

std::int64_t SoundFileReader::read(std::uint64_t firstFrame, std::uint64_t frames, BYTE* out) {
  if (!_file || firstFrame >= _end || frames == 0) return 0;
  if (firstFrame > _position && firstFrame <= _decoderAt) {
    _position = firstFrame;  // within a gap the decoder has skipped already
  } else if (firstFrame != _position && !seekTo(firstFrame)) {
    _position = _decoderAt = firstFrame;
    if (!resumeAfter(firstFrame)) {
      endAt(firstFrame);
      return 0;
    }
    _damage->note(firstFrame);
  }
  const std::uint64_t count = std::min(frames, _end - firstFrame);
  const std::uint32_t align = _layout.blockAlign();
  std::uint64_t done = 0;
  while (done < count) {
    if (_position < _decoderAt) {
      const std::uint64_t silent = std::min(count - done, _decoderAt - _position);
      std::memset(out + done * align, 0, std::size_t(silent * align));
      done += silent;
      _position += silent;
      continue;
    }
    bool failed = false;
    const std::uint64_t wanted = count - done;
    const std::uint64_t got = decode(wanted, out + done * align, failed);
    done += got;
    _position = _decoderAt = _position + got;
    if (failed) {
      // A decoder that skipped a bad frame goes on by itself; one that
      // stopped short is started again past the damage.
      _damage->note(_position);
      if (got == wanted) continue;
      if (!resumeAfter(_position)) {
        endAt(_position);
        break;
      }
      continue;
    }
    if (got < wanted) {
      endAt(_position);
      break;
    }
  }
  return std::int64_t(done);
}

}  // namespace va::host

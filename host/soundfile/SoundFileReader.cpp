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

bool isLossy(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III:
      return true;
    default:
      return false;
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

std::string SoundFileReader::open(const std::string& path) {
  _file.reset();
  _layout = {};
  _position = 0;
  SF_INFO info{};
  std::unique_ptr<sf_private_tag, Closer> file(sf_open(path.c_str(), SFM_READ, &info));
  if (!file) return sf_strerror(nullptr);
  _info.container = formatName(info.format & SF_FORMAT_TYPEMASK);
  _info.codec = formatName(info.format & SF_FORMAT_SUBMASK);
  if (info.channels < 1 || info.channels > kMaxChannels)
    return "it has " + std::to_string(info.channels) + " channels (1 to " + std::to_string(kMaxChannels) +
           " can be played)";
  if (info.samplerate < 1 || info.samplerate > kMaxRate)
    return "it has a sample rate of " + std::to_string(info.samplerate) + " Hz";
  if (!info.seekable) return "it does not allow seeking (" + _info.container + ")";
  // A stream whose length is unknown reports the largest count there is; a
  // damaged header may claim any other.
  if (info.frames <= 0 || info.frames >= SF_COUNT_MAX / 1024) return "it holds no audio of a known length";
  _info.sample = sampleOf(info.format);
  _seekPreroll = isLossy(info.format) ? kLossySeekPreroll : 0;
  _layout.format = soundFormatBlock(_info.sample, unsigned(info.channels), unsigned(info.samplerate));
  _layout.dataBytes = std::uint64_t(info.frames) * _layout.blockAlign();
  // Integers read as floats keep their scale: full scale is 1.0.
  sf_command(file.get(), SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
  _file = std::move(file);
  return {};
}

bool SoundFileReader::seekTo(std::uint64_t frame) {
  const std::uint64_t from = frame > _seekPreroll ? frame - _seekPreroll : 0;
  if (sf_seek(_file.get(), sf_count_t(from), SEEK_SET) < 0) return false;
  _position = from;
  std::vector<float> discarded;
  const std::size_t channels = _layout.wave().nChannels;
  while (_position < frame) {
    const auto count = sf_count_t(std::min<std::uint64_t>(frame - _position, 1024));
    discarded.resize(std::size_t(count) * channels);
    const sf_count_t got = sf_readf_float(_file.get(), discarded.data(), count);
    if (got <= 0) return false;
    _position += std::uint64_t(got);
  }
  return true;
}

std::int64_t SoundFileReader::read(std::uint64_t firstFrame, std::uint64_t frames, BYTE* out) {
  if (!_file) return 0;
  const std::uint64_t total = _layout.frames();
  if (firstFrame >= total || frames == 0) return 0;
  const auto count = sf_count_t(std::min(frames, total - firstFrame));
  if (firstFrame != _position && !seekTo(firstFrame)) return -1;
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
  if (got < 0 || (got < count && sf_error(_file.get()) != SF_ERR_NO_ERROR)) return -1;
  _position += std::uint64_t(got);
  return got;
}

}  // namespace va::host

#include "MusicScores.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zarn_music {
namespace {

constexpr int kGrid = 80;  // ms; see musicScores()

// Velocities vary a little from note to note, the same way on every run.
class Player {
 public:
  explicit Player(Score& score, unsigned seed) : _score(score), _state(seed) {}
  void play(int channel, int key, int velocity, int startMs, int lengthMs) {
    _state = _state * 1103515245u + 12345u;
    const int spread = static_cast<int>((_state >> 16) % 13) - 6;
    _score.notes.push_back({channel, key, std::clamp(velocity + spread, 1, 127), startMs, lengthMs});
  }
  void chord(int channel, const std::vector<int>& keys, int velocity, int startMs, int lengthMs, int rollMs = 0) {
    for (std::size_t i = 0; i < keys.size(); ++i)
      play(channel, keys[i], velocity, startMs + static_cast<int>(i) * rollMs, lengthMs - static_cast<int>(i) * rollMs);
  }

 private:
  Score& _score;
  unsigned _state;
};

// Broken chords under a melody with triplet runs, a rolled chord and
// repeated staccato notes; a quarter is 480 ms.
Score piano() {
  Score s{"piano", {{0, 0}}, {}, 13000};
  Player p(s, 1);
  const int q = 480, e = 240, t = 160;
  const std::vector<std::vector<int>> chords = {{48, 55, 60, 64}, {45, 52, 57, 60}, {41, 48, 53, 57},
                                                {43, 50, 55, 59}, {40, 47, 52, 55}, {41, 48, 53, 57}};
  for (std::size_t bar = 0; bar < chords.size(); ++bar) {
    const int at = static_cast<int>(bar) * 4 * q;
    const auto& c = chords[bar];
    const int pattern[8] = {0, 1, 2, 3, 2, 1, 2, 3};
    for (int i = 0; i < 8; ++i) p.play(0, c[pattern[i]], i % 4 == 0 ? 72 : 58, at + i * e, e + 40);
  }
  // Melody: (key, start in 80 ms steps from the bar, length in steps).
  const std::vector<std::vector<std::pair<int, int>>> melody = {
      {{76, 0}, {79, 6}, {77, 9}, {76, 12}, {74, 15}, {72, 18}},
      {{72, 0}, {74, 2}, {76, 4}, {77, 6}, {79, 8}, {81, 10}, {79, 12}, {76, 15}, {72, 18}},
      {{77, 0}, {77, 3}, {77, 6}, {76, 9}, {74, 12}, {72, 18}, {74, 20}},
      {{79, 0}, {81, 1}, {83, 2}, {84, 3}, {83, 4}, {81, 5}, {79, 6}, {77, 7}, {76, 8}, {74, 9}, {74, 12}, {71, 18}},
      {{71, 0}, {72, 6}, {74, 12}, {76, 18}},
      {{77, 0}, {76, 2}, {74, 4}, {72, 6}, {74, 12}, {71, 18}},
  };
  for (std::size_t bar = 0; bar < melody.size(); ++bar) {
    const int at = static_cast<int>(bar) * 4 * q;
    const auto& m = melody[bar];
    for (std::size_t i = 0; i < m.size(); ++i) {
      const int next = i + 1 < m.size() ? m[i + 1].second : 24;
      p.play(0, m[i].first, 84, at + m[i].second * kGrid, (next - m[i].second) * kGrid - 20);
    }
  }
  // A rolled final chord, two staccato triplets before it.
  const int end = 6 * 4 * q;
  for (int i = 0; i < 3; ++i) p.play(0, 67, 70, end - 3 * t + i * t, 90);
  p.chord(0, {36, 48, 55, 64, 72, 76}, 80, end, 1040, kGrid);
  return s;
}

// A groove of kick, snare and hi-hats with a tom fill, under a syncopated
// slap bass; a quarter is 640 ms, a sixteenth 160 ms. The slap bass sounds
// at its note, about as promptly as the piano: the soundfont's fingered and
// picked basses begin with a quiet pre-attack and pluck some 20 ms after
// the note at any tempo, a delay that the truth keeps and any stretch,
// even a perfect one, multiplies by the factor.
Score drumsAndBass() {
  Score s{"drums+bass", {{1, 36}}, {}, 13000};
  Player p(s, 2);
  const int sx = 160, bar = 16 * sx;
  const std::vector<int> bassLine = {28, 28, 31, 33, 28, 35, 33, 31};
  for (int b = 0; b < 5; ++b) {
    const int at = b * bar;
    if (b == 0 || b == 4) p.play(9, 49, 100, at, 400);
    for (int i : {0, 6, 10}) p.play(9, 36, 105, at + i * sx, 120);
    for (int i : {4, 12}) p.play(9, 38, 100, at + i * sx, 120);
    for (int i = 0; i < 16; i += 2) p.play(9, i == 14 && b % 2 == 1 ? 46 : 42, i % 4 == 0 ? 80 : 62, at + i * sx, 100);
    if (b == 3) {
      // The fill: thirty-seconds over the last beat.
      const int toms[8] = {50, 50, 48, 48, 47, 47, 45, 45};
      for (int i = 0; i < 8; ++i) p.play(9, toms[i], 90, at + 12 * sx + i * kGrid, 80);
    }
    const int steps[8] = {0, 3, 6, 8, 10, 11, 13, 14};
    for (int i = 0; i < 8; ++i) {
      const int next = i + 1 < 8 ? steps[i + 1] : 16;
      p.play(1, bassLine[(i + b) % 8], 96, at + steps[i] * sx, (next - steps[i]) * sx - 30);
    }
  }
  return s;
}

// Slow chords of an ensemble over a cello, with a legato violin line.
Score strings() {
  Score s{"strings", {{0, 48}, {1, 42}, {2, 40}}, {}, 13000};
  Player p(s, 3);
  const int c = 2400;
  const std::vector<std::vector<int>> chords = {
      {55, 62, 67, 71}, {57, 64, 69, 72}, {53, 60, 65, 69}, {55, 62, 67, 71}, {52, 59, 64, 67}};
  const std::vector<int> roots = {43, 45, 41, 43, 40};
  for (std::size_t i = 0; i < chords.size(); ++i) {
    const int at = static_cast<int>(i) * c;
    p.chord(0, chords[i], 70, at, c + 160);
    p.play(1, roots[i], 76, at, c + 160);
  }
  // (key, start, length) in 80 ms steps.
  const std::vector<std::array<int, 3>> line = {{79, 0, 20}, {81, 20, 10}, {79, 30, 10}, {76, 40, 20},
                                                {77, 60, 15}, {79, 75, 15}, {81, 90, 30}, {83, 120, 20},
                                                {79, 140, 10}, {76, 150, 10}};
  for (const auto& n : line) p.play(2, n[0], 82, n[1] * kGrid, n[2] * kGrid + 60);
  return s;
}

// Drums, picked bass, clean guitar on the off-beats, electric piano and an
// alto saxophone; a quarter is 640 ms.
Score band() {
  Score s{"band", {{1, 34}, {2, 27}, {3, 4}, {4, 65}}, {}, 13000};
  Player p(s, 4);
  const int sx = 160, bar = 16 * sx;
  const std::vector<std::vector<int>> chords = {{57, 60, 64}, {53, 57, 60}, {55, 59, 62}, {52, 55, 59}, {57, 60, 64}};
  const std::vector<int> roots = {33, 29, 31, 28, 33};
  for (int b = 0; b < 5; ++b) {
    const int at = b * bar;
    for (int i : {0, 8, 10}) p.play(9, 36, 100, at + i * sx, 120);
    for (int i : {4, 12}) p.play(9, 38, 96, at + i * sx, 120);
    for (int i = 0; i < 16; i += 2) p.play(9, 42, i % 4 == 0 ? 74 : 56, at + i * sx, 100);
    for (int i = 2; i < 16; i += 4) p.chord(2, chords[b], 78, at + i * sx, 2 * sx - 40);
    p.chord(3, chords[b], 60, at, 8 * sx + 80);
    p.chord(3, chords[b], 56, at + 8 * sx, 8 * sx + 80);
    for (int i : {0, 3, 6, 8, 11, 14}) p.play(1, roots[b] + (i == 14 ? 7 : 0), 96, at + i * sx, 2 * sx);
  }
  // The saxophone: (key, start, length) in 80 ms steps.
  const std::vector<std::array<int, 3>> line = {{69, 4, 6},    {72, 10, 6},   {74, 16, 14},  {76, 32, 4},
                                                {74, 36, 4},   {72, 40, 12},  {69, 64, 8},   {67, 72, 4},
                                                {69, 76, 20},  {71, 100, 6},  {72, 106, 6},  {74, 112, 16},
                                                {76, 132, 8},  {72, 140, 16}};
  for (const auto& n : line) p.play(4, n[0], 90, n[1] * kGrid, n[2] * kGrid - 30);
  return s;
}

// Marimba patterns in triplets with a roll, against harp arpeggios and a
// glissando; a quarter is 480 ms.
Score marimbaAndHarp() {
  Score s{"marimba+harp", {{0, 12}, {1, 46}}, {}, 13000};
  Player p(s, 5);
  const int t = 160, bar = 12 * t;
  const std::vector<std::vector<int>> chords = {{60, 64, 67, 72}, {57, 60, 64, 69}, {62, 65, 69, 74},
                                                {55, 59, 62, 67}, {60, 64, 67, 72}, {53, 57, 60, 65}};
  for (std::size_t b = 0; b < chords.size(); ++b) {
    const int at = static_cast<int>(b) * bar;
    const auto& c = chords[b];
    const int order[12] = {0, 1, 2, 3, 2, 1, 0, 2, 1, 3, 2, 1};
    for (int i = 0; i < 12; ++i)
      if (!(b == 2 && i >= 8)) p.play(0, c[order[i]], i % 3 == 0 ? 92 : 74, at + i * t, t);
    if (b == 2)  // a roll on the top note
      for (int i = 0; i < 8; ++i) p.play(0, c[3] + 12, 64 + 4 * i, at + 8 * t + i * kGrid, kGrid);
    // The harp: a slow arpeggio on odd bars, a glissando up on even ones.
    if (b % 2 == 1) {
      for (int i = 0; i < 4; ++i) p.play(1, c[i] - 12, 80, at + i * 3 * t, bar - i * 3 * t + 400);
    } else {
      const int scale[7] = {0, 2, 4, 5, 7, 9, 11};
      for (int i = 0; i < 10; ++i) p.play(1, 48 + scale[i % 7] + 12 * (i / 7), 70, at + i * kGrid, 900);
    }
  }
  p.chord(1, {36, 48, 55, 64, 72}, 84, 6 * bar, 1400);
  return s;
}

void putVariable(std::vector<std::uint8_t>& out, std::uint32_t v) {
  std::uint8_t bytes[5];
  int n = 0;
  do {
    bytes[n++] = static_cast<std::uint8_t>(v & 0x7f);
    v >>= 7;
  } while (v != 0);
  while (n > 1) out.push_back(static_cast<std::uint8_t>(bytes[--n] | 0x80));
  out.push_back(bytes[0]);
}

void putBig(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

const std::vector<Score>& musicScores() {
  static const std::vector<Score> scores = {piano(), drumsAndBass(), strings(), band(), marimbaAndHarp()};
  return scores;
}

std::vector<double> noteOnsetsOf(const Score& score, double factor) {
  std::vector<double> starts;
  for (const Note& n : score.notes) starts.push_back(std::lround(n.startMs * factor));
  std::sort(starts.begin(), starts.end());
  std::vector<double> onsets;
  for (double t : starts)
    if (onsets.empty() || t > onsets.back() + 10) onsets.push_back(t);
  return onsets;
}

Score excerptOf(const Score& score, int lengthMs) {
  Score s = score;
  s.lengthMs = lengthMs;
  s.notes.clear();
  for (const Note& n : score.notes)
    if (n.startMs < lengthMs - 400) {
      Note kept = n;
      kept.lengthMs = std::min(n.lengthMs, lengthMs - 400 - n.startMs);
      s.notes.push_back(kept);
    }
  return s;
}

std::vector<std::uint8_t> midiFileOf(const Score& score, double factor) {
  struct Event {
    int tick;
    int order;  // note-offs before other events at the same tick
    std::vector<std::uint8_t> bytes;
  };
  auto at = [factor](int ms) { return static_cast<int>(std::lround(ms * factor)); };
  std::vector<Event> events;
  for (const auto& [channel, program] : score.programs)
    events.push_back({0, 1, {static_cast<std::uint8_t>(0xc0 | channel), static_cast<std::uint8_t>(program)}});
  for (const Note& n : score.notes) {
    const auto ch = static_cast<std::uint8_t>(n.channel);
    const auto key = static_cast<std::uint8_t>(n.key);
    events.push_back({at(n.startMs), 2, {static_cast<std::uint8_t>(0x90 | ch), key, static_cast<std::uint8_t>(n.velocity)}});
    events.push_back({at(n.startMs + n.lengthMs), 0, {static_cast<std::uint8_t>(0x80 | ch), key, 0}});
  }
  // A controller nobody listens to marks the end, so that the rendering
  // lasts the whole length.
  events.push_back({at(score.lengthMs), 3, {0xbf, 0x50, 0}});
  std::stable_sort(events.begin(), events.end(),
                   [](const Event& a, const Event& b) { return a.tick != b.tick ? a.tick < b.tick : a.order < b.order; });

  std::vector<std::uint8_t> track;
  // 500000 us per quarter at 500 ticks per quarter: one tick per ms.
  track.insert(track.end(), {0x00, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20});
  int last = 0;
  for (const Event& e : events) {
    putVariable(track, static_cast<std::uint32_t>(e.tick - last));
    last = e.tick;
    track.insert(track.end(), e.bytes.begin(), e.bytes.end());
  }
  track.insert(track.end(), {0x00, 0xff, 0x2f, 0x00});

  std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1};
  putBig(file, 500, 2);
  file.insert(file.end(), {'M', 'T', 'r', 'k'});
  putBig(file, static_cast<std::uint32_t>(track.size()), 4);
  file.insert(file.end(), track.begin(), track.end());
  return file;
}

}  // namespace zarn_music

// The stretchers on music with a ground truth: five scores of our own
// (MusicScores.h) rendered by fluidsynth at their tempo and at tempo /
// factor; the first rendering stretched by zarn, SoundTouch and Rubber
// Band's two engines (and two trivially bad stretches, for scale) is
// measured against the second (MusicMetrics.h); the latency tables also
// place each output against the first resampled, whose times all move by
// the factor as a perfect stretch's do. Stereo 48 kHz in 100 ms
// blocks. The renderings are cached (MusicRender.h), the stretches run on
// VA_JOBS threads (4 by default). Last, a speed table: each engine's
// processor time on one thread for the same stretches (MusicSpeed.h), both
// zarn modules (FFTW's and our own FFT's) beside the peers.
// `bench_zarn_music_quality [--speed] [ENGINE]`: --speed makes the speed
// table only; ENGINE limits the engines to those whose names begin with it
// (SoundTouch stays in the speed table, as the reference); zarn-pvoc and
// zarn-wave, each of zarn's paths alone, run only when named.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "MusicMetrics.h"
#include "MusicSpeed.h"
#include "MusicStretches.h"

using namespace zarn_music;

namespace {

// Rows are stored score by score in this order of factors, so a row's number gives both its score
// and its factor.
const std::vector<double> kFactors = {0.5, 0.8, 1.25, 1.5, 2.0};
constexpr const char* kSustained = "strings";

// Just one of `engine` and `bad` is set, and the jobs choose the way to stretch by testing
// `engine`.
struct Column {
  std::string name;
  const zarn_bench::EngineKind* engine;  // null for the bad stretches
  Stereo (*bad)(const Stereo&, double);
};

// How far an engine's output lies behind the resampled original, once by onset strength and once
// by pitch change.
struct ResampledLag {
  double onsetMs = 0;
  LagPeak pitch;
};

// One score at one factor, a line in most tables. The first batch of jobs fills the truth and the
// resampled strengths, the second reads them and fills the rest. main initialises it by position,
// so the order of the fields matters.
struct Row {
  const Score* score;
  double factor;
  std::unique_ptr<GroundTruth> truth;
  // One entry per column, sized before the jobs start, so that threads write to separate elements
  // and need no lock.
  std::vector<Scores> cells;
  // In output frames, from the engine in column 0, whichever that is once ENGINE has narrowed the
  // choice; -1 where it reports none.
  int zarnLatency = -1;
  Scores delayedTruth;  // the truth itself, kDelayMs late
  // The original resampled: every time moved by the factor, as a perfect
  // stretch without latency moves it, its attacks lengthened alike; its
  // strengths, and each engine's lags behind it.
  std::vector<float> resampledOnset, resampledPitch;
  // One entry per column as well; those of the bad stretches keep their defaults and are printed
  // as a dash.
  std::vector<ResampledLag> behindResampled;
  std::vector<double> zarnLocalBehindResampled;
};

// A delay that no measure's frame divides, to check the lags against.
constexpr double kDelayMs = 12.5;

// Least, median and most, with the count in brackets. It takes a copy because it sorts. For an
// even count the median is the upper of the two middle values: of four, the third.
std::string spreadCell(std::vector<double> v) {
  if (v.empty()) return "-";
  std::sort(v.begin(), v.end());
  char b[64];
  std::snprintf(b, sizeof b, "%.1f/%.1f/%.1f (%zu)", v.front(), v[v.size() / 2], v.back(), v.size());
  return b;
}

// Runs the jobs on a pool that shares one atomic counter, so each job is taken once, in no fixed
// order of completion. It returns only after joining all threads, so a later batch can rely on the
// results of this one. A job must not let an exception escape, as that would end the process. A
// VA_JOBS that is no number, or below 1, gives one thread.
void runAll(std::vector<std::function<void()>>& jobs) {
  const char* env = std::getenv("VA_JOBS");
  const int threads = std::max(1, env ? std::atoi(env) : 4);
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; ++i)
    pool.emplace_back([&] {
      for (std::size_t j = next++; j < jobs.size(); j = next++) jobs[j]();
    });
  for (auto& t : pool) t.join();
  jobs.clear();
}

// `matched` is a share from 0 to 1 and is printed as a percentage: 3.24, 11.06 and 0.934 give
// "3.2/11.1/93".
std::string onsetCell(double median, double p90, double matched) {
  char b[48];
  std::snprintf(b, sizeof b, "%.1f/%.1f/%.0f", median, p90, 100 * matched);
  return b;
}

std::string shortName(const std::string& engine) {
  // The prefix has 11 characters, so "rubberband-finer" becomes "rb-finer" and fits the table's
  // columns. ENGINE is still matched against the full name.
  if (engine.rfind("rubberband-", 0) == 0) return "rb-" + engine.substr(11);
  return engine;
}

// The engines compared, then zarn's paths alone (measured only when named).
std::vector<const zarn_bench::EngineKind*> measurableKinds() {
  // The pointers lead into the two static tables, so they outlive every user here.
  std::vector<const zarn_bench::EngineKind*> kinds;
  for (const auto& kind : zarn_bench::engineKinds()) kinds.push_back(&kind);
  for (const auto& kind : zarn_bench::zarnPathKinds()) kinds.push_back(&kind);
  return kinds;
}

// Compares addresses, not names, so it must be given the table's own entry; a copy would not be
// recognised.
bool zarnPathAlone(const zarn_bench::EngineKind& kind) {
  for (const auto& path : zarn_bench::zarnPathKinds())
    if (&path == &kind) return true;
  return false;
}

std::string loadAverage() {
  // The text stays "unknown" where the file can't be opened or read. The newline is stripped below
  // because the value is printed in the middle of a line.
  char b[64] = "unknown";
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (!std::fgets(b, sizeof b, f)) std::snprintf(b, sizeof b, "unknown");
    std::fclose(f);
  }
  std::string s = b;
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// Processor time per factor of every engine wanted (SoundTouch always, as
// the reference), and SoundTouch's time over each zarn module's.
void speedTable(const std::vector<Stereo>& originals, const char* only) {
  // Enough runs that a busy machine's worst moments drop out; the slow
  // engines, a second or more per run, run once.
  constexpr int kRuns = 9;
  // An engine that takes 0.4 s per run gets four runs: 1.2 s are spent after the third, which is
  // still under the budget, and 1.6 s after the fourth.
  constexpr double kBudgetSeconds = 1.5;
  std::vector<const zarn_bench::EngineKind*> kinds;
  const zarn_bench::EngineKind* reference = nullptr;
  for (const auto* kind : measurableKinds()) {
    if (kind->name == "soundtouch") reference = kind;
    // ENGINE is a prefix: "zarn" takes all four zarn kinds, "rubberband-f" both Rubber Band
    // engines. Without it everything runs except the single paths.
    const bool wanted = only == nullptr ? !zarnPathAlone(*kind) : kind->name.rfind(only, 0) == 0;
    if (wanted || kind == reference) kinds.push_back(kind);
  }
  const std::vector<std::vector<float>> excerpts = interleavedExcerpts(originals);
  double music = 0;
  for (const Stereo& s : originals) music += static_cast<double>(s.frames()) / kRate;
  std::printf("\n== speed: processor time on one thread to stretch all excerpts (%.0f s of music), ms, the best "
              "of up to %d runs; load average before: %s\n%-8s",
              music, kRuns, loadAverage().c_str(), "factor");
  for (const auto* k : kinds) std::printf(" %12s", shortName(k->name).c_str());
  // The same test on the name picks the ratios below, which keeps these headings above their
  // figures.
  for (const auto* k : kinds)
    if (k->name.rfind("zarn", 0) == 0) std::printf(" %18s", ("st/" + k->name).c_str());
  std::printf("\n");
  for (double f : kFactors) {
    std::vector<double> ms;
    double referenceMs = 0;
    for (const auto* k : kinds) {
      ms.push_back(1000 * bestStretchSeconds(*k, excerpts, f, kRuns, kBudgetSeconds));
      // SoundTouch comes after zarn in the list, so the ratios can be printed only when the whole
      // row has been timed.
      if (k == reference) referenceMs = ms.back();
    }
    std::printf("%-8.2f", f);
    for (double v : ms) std::printf(" %12.1f", v);
    // Above 1 means that the zarn kind is faster: 120 ms for SoundTouch against 60 ms gives 2.00.
    for (std::size_t i = 0; i < kinds.size(); ++i)
      if (kinds[i]->name.rfind("zarn", 0) == 0) std::printf(" %18.2f", referenceMs / ms[i]);
    std::printf("\n");
  }
  std::printf("load average after: %s\n", loadAverage().c_str());
}

}  // namespace

// Picks the columns, renders each score at its own tempo and at every factor, and then runs two
// batches of jobs: the ground truths first, the stretches and their scores second. The tables are
// printed only after that, from the filled rows, and the speed table comes last.
int main(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now();
  const bool speedOnly = argc > 1 && std::string(argv[1]) == "--speed";
  // The bool counts as 0 or 1, so ENGINE is the second argument after --speed and the first
  // without it.
  const char* only = argc > 1 + speedOnly ? argv[1 + speedOnly] : nullptr;
  std::vector<Column> columns;
  for (const auto* kind : measurableKinds()) {
    // The module over our own FFT sounds the same; named, it is measured.
    const bool wanted =
        only == nullptr ? kind->name != "zarn-ownfft" && !zarnPathAlone(*kind) : kind->name.rfind(only, 0) == 0;
    if (wanted) columns.push_back({shortName(kind->name), kind, nullptr});
  }
  // The engines fill the columns below this index and the two bad stretches follow. Loops that
  // look for the best engine stop here, so a bad stretch can't win.
  const std::size_t engines = columns.size();
  columns.push_back({"resample", nullptr, resampled});
  columns.push_back({"blocks", nullptr, repeatedBlocks});

  std::vector<Stereo> originals;
  std::vector<Row> rows;
  std::vector<std::vector<Stereo>> truths;
  for (const Score& score : musicScores()) {
    std::string why;
    // `why` is shared by this rendering and the five below, and is checked once after them; any
    // failure ends the program before something is measured.
    originals.push_back(renderScore(score, 1.0, why));
    truths.emplace_back();
    for (double f : kFactors) {
      truths.back().push_back(renderScore(score, f, why));
      // The per-column vectors get their full size here, since the jobs index into them and never
      // grow them.
      rows.push_back({&score, f, nullptr, std::vector<Scores>(columns.size()), -1, {}, {}, {},
                      std::vector<ResampledLag>(columns.size()), {}});
    }
    if (!why.empty()) {
      std::printf("bench_zarn_music_quality: %s\n", why.c_str());
      return 1;
    }
  }
  std::printf("renderings in %s\n", renderCache().c_str());
  if (speedOnly) {
    speedTable(originals, only);
    return 0;
  }

  std::vector<std::function<void()>> jobs;
  for (std::size_t r = 0; r < rows.size(); ++r)
    jobs.push_back([&, r] {
      // Row 7 is score 1 at factor index 2: drums and bass at 1.25.
      const std::size_t s = r / kFactors.size(), f = r % kFactors.size();
      rows[r].truth = std::make_unique<GroundTruth>(originals[s], truths[s][f], rows[r].factor,
                                                    noteOnsetsOf(*rows[r].score, rows[r].factor));
      // Scores the truth against a late copy of itself, which shows what the lag measures make of
      // a known delay.
      rows[r].delayedTruth = rows[r].truth->score(delayed(truths[s][f], kDelayMs));
      const Stereo perfectTimes = resampled(originals[s], rows[r].factor);
      rows[r].resampledOnset = onsetStrength(perfectTimes);
      rows[r].resampledPitch = pitchChangeStrength(perfectTimes);
    });
  // Must finish before the next batch runs: every cell needs its row's truth, and the engines'
  // lags need the resampled strengths.
  runAll(jobs);
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < columns.size(); ++c)
      jobs.push_back([&, r, c] {
        const Stereo& in = originals[r / kFactors.size()];
        Row& row = rows[r];
        if (columns[c].engine) {
          const Stretch s = stretchWith(*columns[c].engine, in, row.factor);
          row.cells[c] = row.truth->score(s.audio);
          // Fields that exist once per row are written by column 0 alone, so jobs on the same row
          // don't collide.
          if (c == 0) row.zarnLatency = s.reportedLatency;
          const std::vector<float> pitch = pitchChangeStrength(s.audio);
          ResampledLag& behind = row.behindResampled[c];
          behind.onsetMs = lagOf(row.resampledOnset, onsetStrength(s.audio));
          behind.pitch = pitchLagOf(row.resampledPitch, pitch);
          // The windowed lags are given the overall pitch lag, so this has to follow the line that
          // sets it.
          if (c == 0) row.zarnLocalBehindResampled = localPitchLagsOf(row.resampledPitch, pitch, behind.pitch.lagMs);
        } else {
          row.cells[c] = row.truth->score(columns[c].bad(in, row.factor));
        }
      });
  runAll(jobs);

  auto header = [&](const char* title, const char* extra) {
    std::printf("\n== %s\n%-20s", title, "excerpt  factor");
    for (const Column& c : columns) std::printf(" %14s", c.name.c_str());
    std::printf("%s\n", extra);
  };
  auto rowName = [](const Row& row) {
    char b[64];
    // The padded name, the factor and the spaces make 20 characters, the width of the first column
    // in the header.
    std::snprintf(b, sizeof b, "%-13s %5.2f ", row.score->name.c_str(), row.factor);
    return std::string(b);
  };

  header("spectral distance, mean |dB| of log-mel (64 bands, 40 ms); * the best engine", "   zarn-best");
  std::vector<double> sumSpectral(columns.size());
  std::vector<int> bestRows(engines);
  for (const Row& row : rows) {
    double best = 1e9;
    // Only engines compete. The best value is copied from one of the cells, so the exact
    // comparison below finds it again and stars every engine that ties.
    for (std::size_t c = 0; c < engines; ++c) best = std::min(best, row.cells[c].spectralDb);
    std::printf("%-20s", rowName(row).c_str());
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const double v = row.cells[c].spectralDb;
      sumSpectral[c] += v;
      const bool isBest = c < engines && v == best;
      // Several engines can count in one row: with a best of 3.000 dB, 3.040 counts and 3.060 does
      // not.
      if (c < engines && v <= best + 0.05) ++bestRows[c];
      std::printf(" %13.3f%s", v, isBest ? "*" : " ");
    }
    // Column 0's distance above the best engine: zero when it is the best itself, never negative.
    std::printf("  %+9.3f\n", row.cells[0].spectralDb - best);
  }
  std::printf("%-20s", "mean");
  for (std::size_t c = 0; c < columns.size(); ++c) std::printf(" %13.3f ", sumSpectral[c] / rows.size());
  std::printf("\n%-20s", "rows within 0.05 dB");
  for (std::size_t c = 0; c < engines; ++c) std::printf(" %11d/%-2zu", bestRows[c], rows.size());
  std::printf("\n");

  header("onsets: median / 90th percentile |error| ms / share matched %; floor: the original's own onsets at "
         "factor x time; retimed: each kept at its distance after its note's start",
         "          floor        retimed  notes found %");
  std::vector<double> sumMedian(columns.size()), sumP90(columns.size());
  // Starts at 1, the full share, and keeps the lowest share of any row. Unlike the two sums it
  // includes the strings.
  std::vector<double> leastMatched(columns.size(), 1.0);
  int timedRows = 0;
  for (const Row& row : rows) {
    std::printf("%-20s", rowName(row).c_str());
    const bool timed = row.score->name != kSustained;
    // Adds 0 or 1. The strings are left out of the mean, so 20 of the 25 rows count and the sums
    // are divided by that number.
    timedRows += timed;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const OnsetTiming& o = row.cells[c].onsets;
      if (timed) {
        sumMedian[c] += o.medianMs;
        sumP90[c] += o.p90Ms;
      }
      leastMatched[c] = std::min(leastMatched[c], o.matched);
      std::printf(" %14s", onsetCell(o.medianMs, o.p90Ms, o.matched).c_str());
    }
    const OnsetTiming fl = row.truth->floorOfOnsets();
    const OnsetTiming re = row.truth->retimedOnsets();
    std::printf(" %14s %14s %6.0f\n", onsetCell(fl.medianMs, fl.p90Ms, fl.matched).c_str(),
                onsetCell(re.medianMs, re.p90Ms, re.matched).c_str(), 100 * row.truth->notesFound());
  }
  std::printf("%-20s", "mean (not strings)");
  for (std::size_t c = 0; c < columns.size(); ++c)
    std::printf(" %14s", onsetCell(sumMedian[c] / timedRows, sumP90[c] / timedRows, leastMatched[c]).c_str());
  std::printf("   (least matched)\n");

  header("pre-echo on drums: high-passed energy 50-5 ms before each onset against the onset, median, dB",
         "          truth");
  for (const Row& row : rows) {
    if (row.score->name != "drums+bass") continue;
    std::printf("%-20s", rowName(row).c_str());
    for (std::size_t c = 0; c < columns.size(); ++c) std::printf(" %14.1f", row.cells[c].preEchoDb);
    std::printf(" %14.1f\n", row.truth->truthPreEchoDb());
  }

  header("level against the original, dB (energy per frame of the original)", "          truth");
  for (const Row& row : rows) {
    std::printf("%-20s", rowName(row).c_str());
    for (std::size_t c = 0; c < columns.size(); ++c) std::printf(" %+14.2f", row.cells[c].levelDb);
    std::printf(" %+14.2f\n", row.truth->truthLevelDb());
  }

  header("latency on music: lag of the output behind the truth by onset strength, ms; expected: zarn's reported "
         "latency + (factor - 1) x the synthesiser's delay; by pitch change: zarn's lag from where pitches change, "
         "its error, and its correlation peak's span within 90 %",
         "  zarn reported   expected      error  zarn by pitch      error  peak 90 %");
  for (std::size_t f = 0; f < kFactors.size(); ++f) {
    double worst = 0;
    for (const Row& row : rows) {
      // Rows are stored by score but printed by factor here. The exact comparison works because
      // each row's factor was copied from this list.
      if (row.factor != kFactors[f]) continue;
      std::printf("%-20s", rowName(row).c_str());
      for (std::size_t c = 0; c < columns.size(); ++c) std::printf(" %14.1f", row.cells[c].lagMs);
      const double reported = row.zarnLatency * 1000.0 / kRate;
      // The synthesiser's delay is the same in both renderings, but stretching the first
      // multiplies it by the factor. With 100 ms reported, a delay of 5 ms and factor 2 the output
      // should lie 105 ms behind the truth; at 0.5, 97.5 ms.
      const double expected = reported + (row.factor - 1) * row.truth->renderDelayMs();
      const double error = row.cells[0].lagMs - expected;
      if (std::fabs(error) > std::fabs(worst)) worst = error;
      const LagPeak& pitch = row.cells[0].pitchLag;
      std::printf(" %14.1f %10.1f %+10.1f %14.1f %+10.1f %10.1f\n", reported, expected, error, pitch.lagMs,
                  pitch.lagMs - expected, pitch.widthMs);
    }
  }

  char delayTitle[48];
  std::snprintf(delayTitle, sizeof delayTitle, "truth+%.1f", kDelayMs);
  header("latency on music by pitch change: lag of the output behind the truth, ms; the truth itself delayed, by "
         "onset strength and by pitch change; resample's expected lag is (factor - 1) x the synthesiser's delay; "
         "on strings, zarn's lag in 2 s windows, least/median/most (windows)",
         (std::string("  resample error ") + delayTitle + " onset/pitch   zarn on strings, 2 s windows").c_str());
  // Looked up by name because its index depends on how many engines were chosen. The column is
  // added on every run, so the search succeeds.
  std::size_t resample = columns.size();
  for (std::size_t c = 0; c < columns.size(); ++c)
    if (columns[c].name == "resample") resample = c;
  for (std::size_t f = 0; f < kFactors.size(); ++f)
    for (const Row& row : rows) {
      if (row.factor != kFactors[f]) continue;
      std::printf("%-20s", rowName(row).c_str());
      for (std::size_t c = 0; c < columns.size(); ++c) std::printf(" %14.1f", row.cells[c].pitchLag.lagMs);
      // Resampling has no latency of its own, so only the stretched delay of the synthesiser is
      // subtracted; what is left is the error of the measure on this row.
      const double resampleError = row.cells[resample].pitchLag.lagMs - (row.factor - 1) * row.truth->renderDelayMs();
      char both[32];
      // Both figures are to be read against the 12.5 ms that were put in.
      std::snprintf(both, sizeof both, "%.1f/%.1f", row.delayedTruth.lagMs, row.delayedTruth.pitchLag.lagMs);
      std::printf(" %+15.1f %22s", resampleError, both);
      if (row.score->name == kSustained) std::printf("   %s", spreadCell(row.cells[0].localPitchLagsMs).c_str());
      std::printf("\n");
    }

  header("latency against the resampled original (no latency; every time, attacks' lengths included, moved by the "
         "factor as a perfect stretch moves them; the pitch moved): lag by onset strength / by pitch change, ms; "
         "expected: the reported latency; on strings, zarn's lag by pitch change in 2 s windows",
         "  zarn reported  error onset  error pitch  peak 90 %   zarn on strings, 2 s windows");
  for (std::size_t f = 0; f < kFactors.size(); ++f)
    for (const Row& row : rows) {
      if (row.factor != kFactors[f]) continue;
      std::printf("%-20s", rowName(row).c_str());
      for (std::size_t c = 0; c < columns.size(); ++c) {
        // The dash stays for the bad stretches, which were not measured against the resampled
        // original.
        char both[32] = "-";
        if (columns[c].engine)
          std::snprintf(both, sizeof both, "%.1f/%.1f", row.behindResampled[c].onsetMs,
                        row.behindResampled[c].pitch.lagMs);
        std::printf(" %14s", both);
      }
      // No term for the synthesiser's delay is needed here, because resampling multiplies that
      // delay by the factor too. With 4800 frames reported, 100 ms, a lag of 103 ms prints as
      // +3.0.
      const double reported = row.zarnLatency * 1000.0 / kRate;
      const ResampledLag& zarn = row.behindResampled[0];
      std::printf(" %14.1f %+12.1f %+12.1f %10.1f", reported, zarn.onsetMs - reported, zarn.pitch.lagMs - reported,
                  zarn.pitch.widthMs);
      if (row.score->name == kSustained) std::printf("   %s", spreadCell(row.zarnLocalBehindResampled).c_str());
      std::printf("\n");
    }

  // Runs after both pools have been joined, so that no stretching thread of this program competes
  // with the one being timed.
  speedTable(originals, only);
  // Elapsed time of the whole program, renderings included, not processor time.
  std::printf("\n%.0f s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  return 0;
}

// Save and open of a full list, and open of a 50 MB garbage file: the
// reader must stay in bounded memory whatever it is given. Peak memory is
// the process's ru_maxrss, reported as a counter on every benchmark (it
// only grows, so each figure is the peak up to and including that run).
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <random>
#include <sys/resource.h>

#include "list_file.h"

namespace {

double peakRssMiB() {
  struct rusage u {};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_maxrss) / 1024.0;  // KiB on Linux
}

// The folder is made on the first call and shared by the benchmarks below; as a function-local
// static it is removed with its files when the program exits normally.
QTemporaryDir& workDir() {
  static QTemporaryDir dir;
  return dir;
}

// Fills the list to kMaxRecords with the same record, so save and open are measured at full size;
// BM_OpenFullList relies on that count.
core::MessageList fullList() {
  core::MessageList list;
  // The 17 characters take 2 bytes each in GBK, so four copies make 136 bytes; the cut at 120 is
  // even and leaves 60 whole characters.
  const QByteArray content =
      core::CodePage("GBK")
          .encode(QString::fromUtf8("欢迎光临本店，今日特价商品八折优惠").repeated(4))
          .bytes.left(120);
  for (int k = 1; k <= core::kMaxRecords; ++k) {
    core::RecordEditorValues v;
    v.effect = core::CodePage().encode(QString::fromUtf8("右往左移动")).bytes;
    v.colour = core::CodePage().encode(QString::fromUtf8("默认")).bytes;
    v.repeat = "3";
    v.content = content;
    v.note = QByteArray(1000, 'n');
    list.submit(v);
  }
  return list;
}

// The static's initialiser writes the file once, on the first call; later calls only return the
// path. The fixed seed gives the same bytes on every run, so figures stay comparable.
const QString& garbagePath() {
  static const QString path = [] {
    const QString p = workDir().filePath(QStringLiteral("garbage.sml"));
    QFile f(p);
    if (!f.open(QIODevice::WriteOnly)) return p;
    std::mt19937_64 rng(50);
    QByteArray piece(1 << 20,
                     Qt::Uninitialized);  // 1 MiB at a time: the generator must not set the peak
    for (int i = 0; i < 50; ++i) {
      // Filled as 131072 words of 8 bytes, which covers the whole uninitialised piece; 50 pieces
      // make 52428800 bytes.
      auto* w = reinterpret_cast<quint64*>(piece.data());
      for (int k = 0; k < piece.size() / 8; ++k) w[k] = rng();
      f.write(piece);
    }
    return p;
  }();
  return path;
}

void BM_SaveFullList(benchmark::State& state) {
  const core::MessageList list = fullList();
  const QString path = workDir().filePath(QStringLiteral("full.sml"));
  for (auto _ : state) {
    const core::ListFileResult r = core::saveListFile(list, path);
    if (!r.ok()) state.SkipWithError(r.message.toStdString().c_str());
  }
  state.SetBytesProcessed(state.iterations() * QFile(path).size());
  state.counters["peak_rss_MiB"] = peakRssMiB();
}
BENCHMARK(BM_SaveFullList)->Unit(benchmark::kMillisecond);

void BM_OpenFullList(benchmark::State& state) {
  const QString path = workDir().filePath(QStringLiteral("full.sml"));
  // Writes its own input, outside the timed loop, so it also works when a filter leaves out
  // BM_SaveFullList.
  core::saveListFile(fullList(), path);
  core::MessageList list;
  for (auto _ : state) {
    const core::ListFileResult r = core::openListFile(list, path);
    // The record count is checked too, so an open that reports ok but yields a shorter list
    // doesn't pass as a good timing.
    if (!r.ok() || list.lastRecord() != core::kMaxRecords)
      state.SkipWithError("full list did not come back");
  }
  state.SetBytesProcessed(state.iterations() * QFile(path).size());
  state.counters["peak_rss_MiB"] = peakRssMiB();
}
BENCHMARK(BM_OpenFullList)->Unit(benchmark::kMillisecond);

void BM_OpenGarbage50MB(benchmark::State& state) {
  const QString& path = garbagePath();
  // Taken after garbagePath() so that writing the file isn't counted as growth. Since the peak
  // never falls, a growth of 0 means only that the open stayed below a peak reached earlier.
  const double before = peakRssMiB();
  core::MessageList list;
  for (auto _ : state) {
    const core::ListFileResult r = core::openListFile(list, path);
    if (!r.ok()) state.SkipWithError(r.message.toStdString().c_str());
    benchmark::DoNotOptimize(list.lastRecord());
  }
  state.SetBytesProcessed(state.iterations() * QFile(path).size());
  state.counters["peak_rss_MiB"] = peakRssMiB();
  state.counters["rss_growth_MiB"] = peakRssMiB() - before;
}
BENCHMARK(BM_OpenGarbage50MB)->Unit(benchmark::kMillisecond);

// Saves whatever the reader kept of the garbage. The open is done once, untimed, and the output
// has its own name so the shared input stays unchanged.
void BM_SaveGarbageList(benchmark::State& state) {
  core::MessageList list;
  core::openListFile(list, garbagePath());
  const QString path = workDir().filePath(QStringLiteral("garbage-out.sml"));
  for (auto _ : state) {
    const core::ListFileResult r = core::saveListFile(list, path);
    if (!r.ok()) state.SkipWithError(r.message.toStdString().c_str());
  }
  state.counters["peak_rss_MiB"] = peakRssMiB();
}
BENCHMARK(BM_SaveGarbageList)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Writing settings.json whole: each write goes to a temporary, is flushed to
// stable storage and renamed over the file.
//
//   SharedTemporary  the former way: every writer through "settings.json.tmp"
//                    (two processes then rename each other's half-written file)
//   OwnTemporary     replace_file's way now: a temporary of the call's own,
//                    created exclusively, removed on failure
//   SettingsSave     Settings::save as the instance calls it (the data folders
//                    made sure of, the text written, then OwnTemporary)
//
// Each reports writes per second ("items_per_second"). The folder is
// BM_SETTINGS_BENCH_DIR, else the system's temporary folder; on a memory file
// system the flush costs nothing and the figures show the rest of the work.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fs/atomic_file.h"
#include "settings/settings.h"

namespace {

namespace fs = std::filesystem;

struct BenchDir {
  BenchDir() {
    const char* base = std::getenv("BM_SETTINGS_BENCH_DIR");
    fs::path root = base != nullptr ? fs::path(base) : fs::temp_directory_path();
    std::string templ = (root / "bm-settings-bench-XXXXXX").string();
    if (::mkdtemp(templ.data()) != nullptr) path = templ;
  }
  ~BenchDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

bm::Settings sample_settings() {
  bm::Settings s = bm::Settings::defaults();
  s.device_name = "Телефон для бенчмарка";
  s.mount_point = "/home/defaultuser/Brimsel";
  s.ui_language = "ru";
  return s;
}

void SharedTemporary(benchmark::State& state) {
  BenchDir dir;
  const fs::path file = dir.path / "settings.json";
  const std::string text = sample_settings().to_file_text().value();
  for (auto _ : state) {
    if (!bm::replace_file(file, bm::temp_sibling(file), text)) state.SkipWithError("write failed");
  }
  state.SetItemsProcessed(state.iterations());
}

void OwnTemporary(benchmark::State& state) {
  BenchDir dir;
  const fs::path file = dir.path / "settings.json";
  const std::string text = sample_settings().to_file_text().value();
  for (auto _ : state) {
    if (!bm::replace_file(file, text)) state.SkipWithError("write failed");
  }
  state.SetItemsProcessed(state.iterations());
}

void SettingsSave(benchmark::State& state) {
  BenchDir dir;
  const bm::Settings s = sample_settings();
  for (auto _ : state) {
    if (!s.save(dir.path / "inst")) state.SkipWithError("save failed");
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(SharedTemporary)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(OwnTemporary)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(SettingsSave)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// The drive's file system over a folder of 10,000 children (9,999 folders
// and, last in the server's order, the file looked for), the devserver
// answering in pages of 500:
//
//   BM_ResolveFile/cold   resolving the file's path from a fresh drive
//                         state: the storage list, the root node and the
//                         20-page listing over loopback HTTP, then the lookup;
//   BM_ResolveFile/warm   the same path with every answer cached: the name
//                         index finds the child without comparing 10,000 names;
//   BM_ListFolder/cold    listing the folder from a fresh state;
//   BM_ListFolder/warm    the cached listing (a shared, unchanged list);
//   BM_ReadDir/warm       read_dir of the folder with the listing cached:
//                         the "per_entry" counter is the time per entry
//                         built (name and metadata).
// The warm cases use a monotonic clock that stands still, so nothing expires
// while the benchmark runs.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "core/support/client_fixture.h"
#include "core/support/files.h"
#include "core/support/live_client.h"
#include "core/support/run.h"
#include "core/support/temp_dir.h"
#include "drive/fs/bm_fs.h"
#include "drive/fs/names.h"
#include "drive/fs/resolve.h"
#include "policy/policy_store.h"

namespace {

using namespace bm;
using bm::test::run;

constexpr int kChildren = 10000;
const char* kPath = "/Мои файлы/big/zz-target.txt";

bm::test::LiveClient& live() {
#ifdef BM_SOURCE_DIR_DEFAULT
  setenv("BM_SOURCE_DIR", BM_SOURCE_DIR_DEFAULT, 0);
#endif
  static auto* drive = new bm::test::LiveClient(
      nlohmann::json{{"children", {{"path", "big"}, {"count", kChildren - 1}, {"kind", "folder"}}},
                     {"files", {{"big/zz-target.txt", "x"}}}});
  return *drive;
}

drive::BmFs make_fs(bool still_clock) {
  drive::DriveClocks clocks;
  if (still_clock) {
    const auto at = std::chrono::steady_clock::now();
    clocks.mono = [at] { return at; };
  }
  return drive::BmFs::create(live().shared_client(), nullptr, std::make_shared<PolicyStore>(),
                             std::filesystem::temp_directory_path(), clocks);
}

bool check(benchmark::State& state) {
  if (!live().ok()) {
    state.SkipWithError(live().error().c_str());
    return false;
  }
  return true;
}

void BM_ResolveFile(benchmark::State& state, bool warm) {
  if (!check(state)) return;
  drive::BmFs fs = make_fs(true);
  if (warm) (void)run(drive::resolve_dav_path(fs, drive::path_components(kPath)));
  for (auto _ : state) {
    if (!warm) fs = make_fs(true);
    auto got = run(drive::resolve_dav_path(fs, drive::path_components(kPath)));
    if (!got || !got->node) {
      state.SkipWithError("resolution failed");
      return;
    }
    benchmark::DoNotOptimize(got->node->id);
  }
}

void BM_ListFolder(benchmark::State& state, bool warm) {
  if (!check(state)) return;
  const std::string big = live().node_id("big");
  drive::BmFs fs = make_fs(true);
  if (warm) (void)run(fs.list_folder(big));
  for (auto _ : state) {
    if (!warm) fs = make_fs(true);
    auto got = run(fs.list_folder(big));
    if (!got || (*got)->nodes().size() != kChildren) {
      state.SkipWithError("listing failed");
      return;
    }
  }
}

void BM_ReadDir(benchmark::State& state) {
  if (!check(state)) return;
  drive::BmFs fs = make_fs(true);
  (void)run(fs.read_dir("/Мои файлы/big"));
  for (auto _ : state) {
    auto got = run(fs.read_dir("/Мои файлы/big"));
    if (!got || got->size() != kChildren) {
      state.SkipWithError("read_dir failed");
      return;
    }
    benchmark::DoNotOptimize(got->data());
  }
  // Seconds per entry (shown with a "u" suffix for microseconds).
  state.counters["per_entry"] = benchmark::Counter(
      kChildren, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK_CAPTURE(BM_ResolveFile, cold, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ResolveFile, warm, true)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ListFolder, cold, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ListFolder, warm, true)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ReadDir)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

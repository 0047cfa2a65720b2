// The encrypted content cache against the raw cipher.
//
// Before the runs, `openssl speed -evp aes-256-gcm -bytes 1048576` (one
// process, one core) gives the bare AES-256-GCM rate for sealing and opening
// 1 MiB messages; each write and read run reports its own rate and the ratio
// to that figure ("ratio"). Writing goes through the file system, so the plain
// write and read of the same bytes without encryption are measured beside
// them. The cache's three writing threads seal a file's blocks beside the
// caller, and one of them at a time writes them, as the kernel takes writes
// into one file one call at a time, so the plain write bounds what writing
// one file can reach; a reader opens blocks ahead on three threads while the
// caller copies them out.
//
// Also: many small files one after another and several large ones at once
// through one cache, a 64 MiB file read in 64 KiB and in 1 MiB sequential
// reads, and evict_to_limit taking 50,000 small entries down to half. The
// folder is BM_CACHE_BENCH_DIR, else the system's temporary folder.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cache/cache_file.h"
#include "cache/content_cache.h"
#include "db/sqlite.h"

namespace {

namespace fs = std::filesystem;
using bm::cache::CacheEntry;
using bm::cache::ContentCache;
using bm::cache::ContentKey;

constexpr size_t MiB = 1048576;

// The last figure of `openssl speed` output, in 1000s of bytes per second,
// as MB/s.
double openssl_speed_once(bool decrypt) {
  std::string cmd = "openssl speed -elapsed -seconds 2 ";
  if (decrypt) cmd += "-decrypt ";
  cmd += "-evp aes-256-gcm -bytes 1048576 2>/dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return 0;
  char line[512];
  double k = 0;
  while (std::fgets(line, sizeof line, p) != nullptr) {
    std::string s(line);
    if (s.rfind("AES-256-GCM", 0) == 0) {
      auto pos = s.find_last_of(' ', s.find_last_not_of(" \nk"));
      k = std::atof(s.c_str() + pos + 1);
    }
  }
  ::pclose(p);
  return k / 1000.0;
}

// The machine is shared: the best of three runs is the cipher's own rate.
double openssl_speed(bool decrypt) {
  double best = 0;
  for (int i = 0; i < 3; ++i) best = std::max(best, openssl_speed_once(decrypt));
  return best;
}

struct OpensslFigures {
  double seal_mbs = 0;
  double open_mbs = 0;
};

// Measured once, before the first run that needs them, and printed.
// BM_CACHE_BENCH_OPENSSL=0 leaves them out (bench/compare runs openssl
// itself, between the runs).
const OpensslFigures& openssl_figures() {
  static const OpensslFigures f = [] {
    const char* env = std::getenv("BM_CACHE_BENCH_OPENSSL");
    if (env != nullptr && std::string(env) == "0") return OpensslFigures{};
    OpensslFigures r{openssl_speed(false), openssl_speed(true)};
    std::printf("openssl speed -evp aes-256-gcm -bytes 1048576: seal %.0f MB/s, open %.0f MB/s\n",
                r.seal_mbs, r.open_mbs);
    std::fflush(stdout);
    return r;
  }();
  return f;
}

// Taken before the runs start, so that the figures head the output.
const OpensslFigures& g_figures = openssl_figures();

fs::path bench_dir() {
  const char* env = std::getenv("BM_CACHE_BENCH_DIR");
  fs::path base = env != nullptr && *env != 0 ? fs::path(env) : fs::temp_directory_path();
  std::string templ = (base / "bmcache-bench-XXXXXX").string();
  char* made = ::mkdtemp(templ.data());
  return made != nullptr ? fs::path(made) : base;
}

struct Dir {
  fs::path path = bench_dir();
  ~Dir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

std::vector<uint8_t> content(size_t size) {
  std::vector<uint8_t> v(size);
  for (size_t i = 0; i < size; ++i) v[i] = static_cast<uint8_t>(i * 131 + (i >> 12));
  return v;
}

std::shared_ptr<ContentCache> open_cache(const fs::path& dir, uint64_t limit = uint64_t{1} << 40) {
  std::vector<uint8_t> key(32, 0x5a);
  auto r = ContentCache::open(dir, ContentKey::prepare(key), false, 0, limit);
  return r ? *r : nullptr;
}

CacheEntry write_file(ContentCache& cache, const std::vector<uint8_t>& data, size_t piece = MiB,
                      const std::string& node = "node") {
  auto w = cache.begin_write(node, "version-1", "etag", false);
  for (size_t at = 0; at < data.size(); at += piece) {
    (void)w->append({data.data() + at, std::min(piece, data.size() - at)});
  }
  auto e = cache.commit(std::move(*w));
  return e ? *e : CacheEntry{};
}

void report(benchmark::State& state, double bytes, double seconds, double openssl_mbs) {
  double mbs = bytes / seconds / 1e6;
  state.counters["MB/s"] = mbs;
  state.counters["openssl_MB/s"] = openssl_mbs;
  if (openssl_mbs > 0) state.counters["ratio"] = mbs / openssl_mbs;
}

// Appends of 1 MiB are sealed straight from the caller's memory; appends of
// 64 KiB (as a download gives them) are gathered into the block buffer first.
void BM_WriteCachedFile256MiB(benchmark::State& state) {
  Dir dir;
  auto cache = open_cache(dir.path);
  const auto data = content(256 * MiB);
  const auto piece = static_cast<size_t>(state.range(0));
  double seconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    CacheEntry e = write_file(*cache, data, piece);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    cache->remove_entry(e.id);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
  report(state, static_cast<double>(state.iterations() * data.size()), seconds, g_figures.seal_mbs);
}

// Files of 2 MiB + 5 bytes (three blocks each, as small as a file gets that
// the writing threads take part in), one after another through one cache:
// what a file costs beyond its bytes.
void BM_WriteSmallCachedFiles(benchmark::State& state) {
  Dir dir;
  auto cache = open_cache(dir.path);
  const auto data = content(2 * MiB + 5);
  constexpr int kFiles = 64;
  double seconds = 0;
  for (auto _ : state) {
    std::vector<std::string> ids;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kFiles; ++i) {
      ids.push_back(write_file(*cache, data, MiB, "node-" + std::to_string(i)).id);
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    for (const auto& id : ids) cache->remove_entry(id);
    state.ResumeTiming();
  }
  state.counters["us/file"] = seconds * 1e6 / static_cast<double>(state.iterations() * kFiles);
  report(state, static_cast<double>(state.iterations() * kFiles * data.size()), seconds,
         g_figures.seal_mbs);
}

// Several files of 64 MiB written at once through one cache, each by a
// thread of its own in appends of 64 KiB: the cache's threads serve them
// all. MB/s counts the bytes of all of them.
void BM_WriteCachedFilesAtOnce(benchmark::State& state) {
  Dir dir;
  auto cache = open_cache(dir.path);
  const auto data = content(64 * MiB);
  const auto writers = static_cast<int>(state.range(0));
  double seconds = 0;
  for (auto _ : state) {
    std::vector<std::string> ids(static_cast<size_t>(writers));
    auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int k = 0; k < writers; ++k) {
      threads.emplace_back([&, k] {
        ids[static_cast<size_t>(k)] =
            write_file(*cache, data, 65536, "node-" + std::to_string(k)).id;
      });
    }
    for (auto& t : threads) t.join();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    for (const auto& id : ids) cache->remove_entry(id);
    state.ResumeTiming();
  }
  report(state, static_cast<double>(state.iterations() * writers * data.size()), seconds,
         g_figures.seal_mbs);
}

// The same bytes written to a new file without encryption: the file system's share.
void BM_PlainWrite256MiB(benchmark::State& state) {
  Dir dir;
  const auto data = content(256 * MiB);
  double seconds = 0;
  for (auto _ : state) {
    fs::path f = dir.path / "plain.bin";
    auto t0 = std::chrono::steady_clock::now();
    int fd = ::open(f.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    for (size_t at = 0; at < data.size(); at += MiB) {
      if (::write(fd, data.data() + at, MiB) < 0) break;
    }
    ::close(fd);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    fs::remove(f);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
  report(state, static_cast<double>(state.iterations() * data.size()), seconds, g_figures.seal_mbs);
}

// The cipher alone through the cache's prepared key, 1 MiB blocks in memory:
// the in-process counterpart of the openssl figure. With a 1 MiB source the
// plaintext stays in the processor's cache, as openssl's does; with a 256 MiB
// one it comes from main memory, as a cached file's content does.
void BM_SealBlocksInMemory(benchmark::State& state) {
  std::vector<uint8_t> key(32, 0x5a);
  bm::cache::KeySlot slot(ContentKey::prepare(key));
  const auto data = content(static_cast<size_t>(state.range(0)));
  const size_t blocks = data.size() / MiB;
  std::vector<uint8_t> out(MiB + 16);
  bm::cache::NoncePrefix prefix{};
  uint64_t i = 0;
  double seconds = 0;
  for (auto _ : state) {
    const uint8_t* plain = data.data() + (i % blocks) * MiB;
    auto t0 = std::chrono::steady_clock::now();
    (void)bm::cache::encrypt_block_into(slot, prefix, i++ % 1000, "version-1", {plain, MiB},
                                        out.data());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(out.data());
  }
  report(state, static_cast<double>(state.iterations() * MiB), seconds, g_figures.seal_mbs);
}

// The same bytes as a cache file stores them (1 MiB + 16 at 12 + i * (1 MiB
// + 16)), written without encryption and with the disk space reserved 8 MiB
// at a time as a cache file's writer does: the file system's share of
// writing a cached file.
void BM_PlainWriteReserved256MiB(benchmark::State& state) {
  Dir dir;
  const auto data = content(256 * MiB + 16);
  constexpr size_t kStored = MiB + 16;
  constexpr off_t kReserve = 8 * MiB;
  double seconds = 0;
  for (auto _ : state) {
    fs::path f = dir.path / "plain.bin";
    auto t0 = std::chrono::steady_clock::now();
    int fd = ::open(f.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    off_t reserved = 0;
    for (size_t i = 0; i < 256; ++i) {
      const off_t at = static_cast<off_t>(12 + i * kStored);
      if (at + static_cast<off_t>(kStored) > reserved) {
        (void)::fallocate(fd, FALLOC_FL_KEEP_SIZE, at, reserved + kReserve - at);
        reserved += kReserve;
      }
      if (::pwrite(fd, data.data() + i * MiB, kStored, at) < 0) break;
    }
    (void)::ftruncate(fd, static_cast<off_t>(12 + 256 * kStored));
    ::close(fd);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    fs::remove(f);
    state.ResumeTiming();
  }
  report(state, static_cast<double>(state.iterations() * 256 * MiB), seconds, g_figures.seal_mbs);
}

// Reading the same bytes back from an unencrypted file in 1 MiB reads: the
// copy out of the page cache that every read pays before the cipher runs.
void BM_PlainRead256MiB(benchmark::State& state) {
  Dir dir;
  const auto data = content(256 * MiB);
  fs::path f = dir.path / "plain.bin";
  int fd = ::open(f.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  for (size_t at = 0; at < data.size(); at += MiB) {
    if (::write(fd, data.data() + at, MiB) < 0) break;
  }
  ::close(fd);
  std::vector<uint8_t> buf(MiB);
  double seconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    int in = ::open(f.c_str(), O_RDONLY);
    for (size_t at = 0; at < data.size(); at += MiB) {
      if (::pread(in, buf.data(), MiB, static_cast<off_t>(at)) < 0) break;
      benchmark::DoNotOptimize(buf.data());
    }
    ::close(in);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  report(state, static_cast<double>(state.iterations() * data.size()), seconds, g_figures.open_mbs);
}

void read_whole(benchmark::State& state, size_t file_size, size_t piece, double openssl_mbs) {
  Dir dir;
  auto cache = open_cache(dir.path);
  const auto data = content(file_size);
  CacheEntry e = write_file(*cache, data);
  std::vector<uint8_t> buf(piece);
  double seconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto reader = cache->reader(e);
    for (uint64_t at = 0; at < e.size; at += piece) {
      auto n = reader.read_into(at, buf);
      if (!n) {
        state.SkipWithError(n.error().text().c_str());
        return;
      }
      benchmark::DoNotOptimize(buf.data());
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * e.size));
  report(state, static_cast<double>(state.iterations() * e.size), seconds, openssl_mbs);
}

void BM_ReadCachedFile256MiB(benchmark::State& state) {
  read_whole(state, 256 * MiB, MiB, g_figures.open_mbs);
}

void BM_SequentialReads64MiB(benchmark::State& state) {
  read_whole(state, 64 * MiB, static_cast<size_t>(state.range(0)), g_figures.open_mbs);
}

void BM_EvictHalfOf50000(benchmark::State& state) {
  constexpr int kEntries = 50000;
  constexpr int kSize = 1000;
  for (auto _ : state) {
    state.PauseTiming();
    Dir dir;
    {
      // Rows made in one transaction, each with a small file, oldest first.
      auto cache = open_cache(dir.path);
      auto db = bm::sqlite::Database::open(dir.path / "index.sqlite");
      (void)db->exec("BEGIN");
      auto ins = db->prepare(
          "INSERT INTO entries(id,node_id,version_id,etag,size,transformed,created_at,last_used) "
          "VALUES(?1,?2,'v','e',?3,0,?4,?4)");
      for (int i = 0; i < kEntries; ++i) {
        std::string id = "entry-" + std::to_string(i);
        (void)ins->start()
            .bind(1, id)
            .bind(2, "n" + std::to_string(i))
            .bind(3, int64_t{kSize})
            .bind(4, int64_t{1000} + i)
            .run();
        int fd = ::open(bm::cache::cache_file_path(dir.path, id).c_str(), O_WRONLY | O_CREAT, 0600);
        ::close(fd);
      }
      (void)db->exec("COMMIT");
    }
    auto cache = open_cache(dir.path, uint64_t{kEntries / 2} * kSize);
    state.ResumeTiming();
    uint64_t removed = cache->evict_to_limit();
    state.PauseTiming();
    state.counters["removed"] = static_cast<double>(removed);
    if (cache->total_size() > cache->limit_bytes()) state.SkipWithError("still above the limit");
    cache.reset();
    state.ResumeTiming();
  }
}

BENCHMARK(BM_SealBlocksInMemory)
    ->Arg(1024 * 1024)
    ->Arg(256 * 1024 * 1024)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteCachedFile256MiB)
    ->Arg(1024 * 1024)
    ->Arg(64 * 1024)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(BM_WriteSmallCachedFiles)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WriteCachedFilesAtOnce)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlainWrite256MiB)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlainWriteReserved256MiB)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlainRead256MiB)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReadCachedFile256MiB)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SequentialReads64MiB)->Arg(64 * 1024)->Arg(1024 * 1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EvictHalfOf50000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

#include "cache/write_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <latch>
#include <optional>
#include <thread>
#include <vector>

#include "cache/cache_file.h"
#include "cache/content_cache.h"
#include "core/cache/content_samples.h"
#include "core/cache/process_probes.h"
#include "core/support/temp_dir.h"

namespace bm::cache {
namespace {

namespace fs = std::filesystem;
using test::entries_of;
using test::error_text;
using test::FileSizeLimit;
using test::key_of;
using test::pattern;
using test::TempDir;
using test::thread_ids;
using test::threads_settled_at;

constexpr const char* kLocked = "кеш закрыт до связи с сервером";
constexpr uint64_t MiB = 1048576;

// One file written at the same time as others: its size, the size of its
// appends, and how far it gets.
struct Job {
  uint64_t size;
  size_t piece;
  // Dropped unfinished once this many bytes are appended.
  std::optional<uint64_t> drop_at = std::nullopt;
};

std::vector<uint8_t> content_of(size_t k, uint64_t size) {
  return pattern(size, static_cast<uint8_t>(17 * k + 3));
}

// Feeds `content` from `from` up to `upto` to `w` in pieces of `piece`
// bytes; the first failure.
Status feed(CacheFileWriter& w, const std::vector<uint8_t>& content, size_t piece, uint64_t upto,
            uint64_t from = 0) {
  for (uint64_t at = from; at < upto; at += piece) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(piece, upto - at));
    if (auto st = w.append({content.data() + at, n}); !st) return st;
  }
  return {};
}

// Runs `body(k)` for every k < n, each on a thread of its own, all let go
// together.
void at_once(size_t n, const std::function<void(size_t)>& body) {
  std::latch go(static_cast<ptrdiff_t>(n));
  std::vector<std::thread> threads;
  for (size_t k = 0; k < n; ++k) {
    threads.emplace_back([&, k] {
      go.arrive_and_wait();
      body(k);
    });
  }
  for (auto& t : threads) t.join();
}

struct WritePoolTest : ::testing::Test {
  TempDir tmp;
  fs::path dir = tmp.path();

  static std::shared_ptr<ContentCache> open_cache(const fs::path& at) {
    auto r = ContentCache::open(at, key_of(1), false, 0, uint64_t{1} << 40);
    EXPECT_TRUE(r) << error_text(r);
    return r ? *r : nullptr;
  }

  // The file of node "n<k>" holds exactly `content`.
  static void expect_cached(ContentCache& cache, size_t k, const std::vector<uint8_t>& content) {
    const std::string node = "n" + std::to_string(k);
    auto e = cache.lookup(node, "v" + node);
    ASSERT_TRUE(e) << node;
    EXPECT_EQ(e->size, content.size()) << node;
    EXPECT_EQ(fs::file_size(e->path), cache_file_length(content.size())) << node;
    auto back = cache.read_range(*e, 0, content.size() + 1);
    ASSERT_TRUE(back) << node << ": " << error_text(back);
    EXPECT_TRUE(*back == content) << node;
  }
};

// Writers of one cache at once, of every size and in appends of every size,
// some of them dropped half-way with blocks still in flight: each finished
// file holds its own content in its own order (a block of another file, or
// out of its place, would not open), the dropped ones leave nothing behind,
// and the cache writes on afterwards.
TEST_F(WritePoolTest, WritersAtOnceEachGetTheirOwnFile) {
  const Job jobs[] = {
      {0, 4096},
      {100, 7},
      {MiB, MiB},
      {3 * MiB + 5, 65536},
      {7 * MiB + 1, MiB},
      {6 * MiB, 3 * MiB},
      {2 * MiB - 1, 300000},
      {9 * MiB, 4096},
      {12 * MiB, MiB, 6 * MiB},
      {10 * MiB + 3, 65536, 5 * MiB + 100},
      {8 * MiB, 4 * MiB, 4 * MiB},
      {5 * MiB, MiB},
  };
  const size_t n = std::size(jobs);
  std::vector<std::vector<uint8_t>> contents;
  for (size_t k = 0; k < n; ++k) contents.push_back(content_of(k, jobs[k].size));

  auto cache = open_cache(dir);
  ASSERT_TRUE(cache);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<fs::path> parts(n);
    at_once(n, [&](size_t k) {
      const Job& job = jobs[k];
      const std::string node = "n" + std::to_string(k);
      auto w = cache->begin_write(node, "v" + node, "e", false);
      ASSERT_TRUE(w) << error_text(w);
      parts[k] = w->part_path();
      auto st = feed(*w, contents[k], job.piece, job.drop_at.value_or(job.size));
      ASSERT_TRUE(st) << node << ": " << error_text(st);
      if (job.drop_at) return;
      auto e = cache->commit(std::move(*w));
      ASSERT_TRUE(e) << node << ": " << error_text(e);
    });
    for (size_t k = 0; k < n; ++k) {
      SCOPED_TRACE("n" + std::to_string(k));
      EXPECT_FALSE(fs::exists(parts[k]));
      if (jobs[k].drop_at) {
        EXPECT_FALSE(cache->lookup("n" + std::to_string(k), "vn" + std::to_string(k)));
      } else {
        expect_cached(*cache, k, contents[k]);
      }
    }
  }
  const size_t finished = static_cast<size_t>(
      std::count_if(std::begin(jobs), std::end(jobs), [](const Job& j) { return !j.drop_at; }));
  EXPECT_EQ(cache->count(), finished);
  EXPECT_EQ(entries_of(dir), finished + 3) << "the files and the index with its -wal and -shm";
}

// A file that fails breaks its own writer alone: whichever thread met the
// failure, the other files being written at the same time are whole, and
// the cache's threads serve the next files as before.
TEST_F(WritePoolTest, AFailedFileBreaksOnlyItsWriter) {
  struct Case {
    std::string name;
    bool locked;          // writer 0 has an empty key slot
    uint64_t file_limit;  // no file may grow past this; 0: no limit
    uint64_t size_0;      // content of writer 0 (the others: 2 MiB each)
    CoreError::Kind kind;
  };
  const Case cases[] = {
      {"no key for one file", true, 0, 6 * MiB, CoreError::Kind::Message},
      {"one file past the size the process may write", false, 2 * MiB + MiB / 2, 8 * MiB,
       CoreError::Kind::Io},
  };
  constexpr size_t kWriters = 6;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto pool = std::make_shared<WritePool>();
    auto slot = std::make_shared<KeySlot>(key_of(1));
    auto empty = std::make_shared<KeySlot>(nullptr);
    std::vector<std::vector<uint8_t>> contents;
    for (size_t k = 0; k < kWriters; ++k)
      contents.push_back(content_of(k, k == 0 ? c.size_0 : 2 * MiB));
    std::vector<std::optional<CacheEntry>> done(kWriters);
    std::vector<std::optional<CoreError>> failed(kWriters);
    std::vector<fs::path> parts(kWriters);
    {
      std::optional<FileSizeLimit> limit;
      if (c.file_limit != 0) limit.emplace(c.file_limit);
      at_once(kWriters, [&](size_t k) {
        auto w = CacheFileWriter::create(dir, k == 0 && c.locked ? empty : slot,
                                         "n" + std::to_string(k), "v", "e", false, pool);
        ASSERT_TRUE(w) << error_text(w);
        parts[k] = w->part_path();
        const size_t piece = k % 2 == 0 ? MiB : 65536;
        Status st = feed(*w, contents[k], piece, contents[k].size());
        if (!st) {
          failed[k] = st.error();
          return;
        }
        auto e = w->finish();
        if (e) {
          done[k] = *e;
        } else {
          failed[k] = e.error();
        }
      });
    }
    ASSERT_TRUE(failed[0]) << "writer 0 finished";
    EXPECT_EQ(failed[0]->kind(), c.kind) << failed[0]->text();
    if (c.locked) {
      EXPECT_EQ(failed[0]->text(), kLocked);
    }
    EXPECT_FALSE(done[0]);
    EXPECT_FALSE(fs::exists(parts[0]));
    for (size_t k = 1; k < kWriters; ++k) {
      SCOPED_TRACE("writer " + std::to_string(k));
      ASSERT_TRUE(done[k]) << error_text(Status(*failed[k]));
      CacheFileReader r(slot, *done[k]);
      auto back = r.read_range(0, contents[k].size());
      ASSERT_TRUE(back) << error_text(back);
      EXPECT_TRUE(*back == contents[k]);
    }

    // The pool goes on with the next file.
    auto w = CacheFileWriter::create(dir, slot, "again", "v", "e", false, pool);
    ASSERT_TRUE(w);
    auto big = content_of(9, 5 * MiB + 9);
    ASSERT_TRUE(feed(*w, big, MiB, big.size()));
    auto e = w->finish();
    ASSERT_TRUE(e) << error_text(e);
    CacheFileReader r(slot, *e);
    auto back = r.read_range(0, big.size());
    ASSERT_TRUE(back) << error_text(back);
    EXPECT_TRUE(*back == big);
  }
}

// The threads that seal and write are the cache's: a content inside one
// block starts none, the first larger file starts them, the files after it
// use the same ones, and they end with the cache while they wait for work.
// A writer that outlives its cache keeps them until it is done.
TEST_F(WritePoolTest, TheCacheKeepsItsThreadsUntilItGoes) {
  const auto before = thread_ids();
  auto content = content_of(1, 3 * MiB + 77);
  auto write = [&](ContentCache& cache, const std::string& node, uint64_t size) {
    auto w = cache.begin_write(node, "v" + node, "e", false);
    ASSERT_TRUE(w) << error_text(w);
    ASSERT_TRUE(feed(*w, content, MiB, size));
    auto e = cache.commit(std::move(*w));
    ASSERT_TRUE(e) << error_text(e);
  };

  auto cache = open_cache(dir);
  ASSERT_TRUE(cache);
  write(*cache, "small", MiB - 1);
  EXPECT_EQ(threads_settled_at(before.size()), before.size()) << "a small file starts no thread";

  write(*cache, "first", content.size());
  const auto serving = thread_ids();
  EXPECT_EQ(serving.size(), before.size() + WritePool::kThreads);
  EXPECT_TRUE(std::includes(serving.begin(), serving.end(), before.begin(), before.end()));
  for (int i = 0; i < 3; ++i) write(*cache, "next" + std::to_string(i), content.size());
  EXPECT_EQ(thread_ids(), serving) << "the same threads wrote the next files";
  for (const std::string node : {"first", "next2"}) {
    auto e = cache->lookup(node, "v" + node);
    ASSERT_TRUE(e) << node;
    auto back = cache->read_range(*e, 0, e->size);
    ASSERT_TRUE(back) << error_text(back);
    EXPECT_TRUE(*back == content) << node;
  }

  cache.reset();
  EXPECT_EQ(threads_settled_at(before.size()), before.size()) << "the idle threads ended";

  // The threads stay for a writer while it lives.
  cache = open_cache(dir);
  ASSERT_TRUE(cache);
  auto made = cache->begin_write("late", "vlate", "e", false);
  ASSERT_TRUE(made);
  std::optional<CacheFileWriter> w(std::move(*made));
  ASSERT_TRUE(feed(*w, content, MiB, 2 * MiB));
  cache.reset();
  EXPECT_EQ(thread_ids().size(), before.size() + WritePool::kThreads);
  ASSERT_TRUE(feed(*w, content, MiB, content.size(), 2 * MiB));
  auto e = w->finish();
  ASSERT_TRUE(e) << error_text(e);
  w.reset();
  EXPECT_EQ(threads_settled_at(before.size()), before.size());
  CacheFileReader r(std::make_shared<KeySlot>(key_of(1)), *e);
  auto back = r.read_range(0, content.size());
  ASSERT_TRUE(back) << error_text(back);
  EXPECT_TRUE(*back == content);
}

}  // namespace
}  // namespace bm::cache

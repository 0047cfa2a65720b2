#include "cache/cache_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/cache/content_samples.h"
#include "core/cache/process_probes.h"
#include "core/support/child_process.h"
#include "core/support/files.h"
#include "core/support/run.h"
#include "core/support/temp_dir.h"

namespace bm::cache {
namespace {

namespace fs = std::filesystem;
using test::entries_of;
using test::error_text;
using test::FileSizeLimit;
using test::key_b64;
using test::key_of;
using test::mode_bits;
using test::pattern;
using test::read_file;
using test::run_python;
using test::TempDir;
using test::threads_settled_at;
using test::write_file;

constexpr const char* kLocked = "кеш закрыт до связи с сервером";
constexpr const char* kBroken = "блок кеша не расшифровался: кеш повреждён";
constexpr const char* kBadMagic = "файл кеша не того формата";

constexpr uint64_t MiB = 1048576;

struct CacheFileTest : ::testing::Test {
  TempDir tmp;
  fs::path dir = tmp.path();
  std::shared_ptr<KeySlot> slot = std::make_shared<KeySlot>(key_of(1));

  // Writes `content` fed in pieces of `piece` bytes; gives the finished entry.
  CacheEntry write(const std::vector<uint8_t>& content, size_t piece = 65536,
                   const std::string& version = "v1") {
    auto w = CacheFileWriter::create(dir, slot, "n1", version, "e1", false);
    EXPECT_TRUE(w) << error_text(w);
    for (size_t at = 0; at < content.size(); at += piece) {
      size_t n = std::min(piece, content.size() - at);
      auto st = w->append({content.data() + at, n});
      EXPECT_TRUE(st) << error_text(st);
    }
    auto e = w->finish();
    EXPECT_TRUE(e) << error_text(e);
    return *e;
  }

  Result<std::vector<uint8_t>> read(const CacheEntry& e, uint64_t o, uint64_t l) {
    CacheFileReader r(slot, e);
    return r.read_range(o, l);
  }
};

std::vector<uint8_t> slice(const std::vector<uint8_t>& v, uint64_t o, uint64_t l) {
  const uint64_t end = std::min<uint64_t>(v.size(), o + l);
  return std::vector<uint8_t>(v.begin() + static_cast<ptrdiff_t>(o),
                              v.begin() + static_cast<ptrdiff_t>(end));
}

TEST_F(CacheFileTest, SizesAtBlockEdgesReadBackExactly) {
  struct Case {
    uint64_t size;
    size_t piece;
  };
  const Case cases[] = {{0, 4096},          {1, 4096},          {MiB - 1, 65536},
                        {MiB, 65536},       {MiB, MiB},         {MiB + 1, 100000},
                        {MiB + 1, 3 * MiB}, {3 * MiB + 5, MiB}, {2 * MiB, 997}};
  for (const auto& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size) + " piece " + std::to_string(c.piece));
    auto content = pattern(c.size, static_cast<uint8_t>(c.size % 200));
    CacheEntry e = write(content, c.piece);
    EXPECT_EQ(e.size, c.size);
    EXPECT_EQ(e.path, dir / (e.id + ".bmc"));
    EXPECT_FALSE(fs::exists(dir / (e.id + ".bmc.part")));
    const uint64_t blocks = (c.size + MiB - 1) / MiB;
    EXPECT_EQ(fs::file_size(e.path), 12 + c.size + 16 * blocks);
    EXPECT_EQ(cache_file_length(c.size), 12 + c.size + 16 * blocks);

    auto all = read(e, 0, c.size + 10);
    ASSERT_TRUE(all) << error_text(all);
    EXPECT_TRUE(*all == content);
    auto empty = read(e, c.size, 5);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
  }
}

TEST_F(CacheFileTest, RangesAcrossBlocksAreExactAndClipped) {
  auto content = pattern(3 * MiB + 1234, 9);
  CacheEntry e = write(content, 300000);
  struct Range {
    uint64_t o, l;
  };
  const Range ranges[] = {
      {0, 1},         {MiB - 1, 2},    {MiB - 10, MiB + 20}, {100, 2 * MiB + 5},
      {2 * MiB, MiB}, {3 * MiB, 5000}, {3 * MiB + 1233, 1},  {3 * MiB + 1000, 9999},
      {5, 0}};
  CacheFileReader shared(slot, e);
  for (const auto& r : ranges) {
    SCOPED_TRACE("o " + std::to_string(r.o) + " l " + std::to_string(r.l));
    uint64_t end = std::min<uint64_t>(content.size(), r.o + r.l);
    std::vector<uint8_t> want(content.begin() + r.o, content.begin() + end);
    auto fresh = read(e, r.o, r.l);
    ASSERT_TRUE(fresh) << error_text(fresh);
    EXPECT_TRUE(*fresh == want);
    // The same through one reader that keeps its last block.
    auto kept = shared.read_range(r.o, r.l);
    ASSERT_TRUE(kept) << error_text(kept);
    EXPECT_TRUE(*kept == want);
  }
  auto past = read(e, content.size() + 1, 10);
  ASSERT_TRUE(past);
  EXPECT_TRUE(past->empty());
}

TEST_F(CacheFileTest, SequentialSmallReadsMatchAndStopWhenTheKeyGoes) {
  auto content = pattern(2 * MiB + 777, 4);
  CacheEntry e = write(content, MiB);
  CacheFileReader r(slot, e);
  std::vector<uint8_t> got;
  for (uint64_t o = 0; o < content.size(); o += 65536) {
    auto part = r.read_range(o, 65536);
    ASSERT_TRUE(part) << error_text(part);
    got.insert(got.end(), part->begin(), part->end());
  }
  EXPECT_TRUE(got == content);

  // Each block is opened once: with block 0 damaged on disk after a first
  // small read, the rest of it still comes from the kept plaintext.
  CacheFileReader once(slot, e);
  ASSERT_TRUE(once.read_range(0, 4096));
  {
    std::string bytes = read_file(e.path);
    bytes[12 + 100] ^= 0x01;
    write_file(e.path, bytes);
  }
  auto rest = once.read_range(4096, 65536);
  ASSERT_TRUE(rest) << error_text(rest);
  EXPECT_TRUE(*rest ==
              std::vector<uint8_t>(content.begin() + 4096, content.begin() + 4096 + 65536));
  EXPECT_TRUE(once.read_range(MiB - 10, 20)) << "block 0 from memory, block 1 from the file";
  EXPECT_FALSE(read(e, 0, 10)) << "a fresh reader finds the damage";
  {
    std::string bytes = read_file(e.path);
    bytes[12 + 100] ^= 0x01;
    write_file(e.path, bytes);
  }

  // The block just read is kept in memory, but not served once the slot is empty.
  ASSERT_TRUE(r.read_range(0, 10));
  slot->clear();
  auto locked = r.read_range(10, 10);
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().kind(), CoreError::Kind::Message);
  EXPECT_EQ(locked.error().text(), kLocked);
  // Nor under another key.
  slot->install(key_of(2));
  auto other = r.read_range(20, 10);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().text(), kBroken);
}

// Python's AESGCM opens a file the core wrote, block by block, with the
// prefix || big-endian index nonce and the version id as associated data.
TEST_F(CacheFileTest, PythonDecryptsWhatTheCoreWrote) {
  for (uint64_t size : {uint64_t{0}, uint64_t{1}, MiB, 2 * MiB + 3}) {
    SCOPED_TRACE(size);
    auto content = pattern(size, 21);
    CacheEntry e = write(content, 123457, "ver-ä1");
    auto r = run_python(
        "import sys, base64, hashlib\n"
        "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
        "key = base64.b64decode(sys.argv[1]); data = open(sys.argv[2], 'rb').read()\n"
        "aad = sys.argv[3].encode(); size = int(sys.argv[4]); B = 1048576\n"
        "assert data[:4] == b'BMC1'\n"
        "prefix = data[4:12]; out = bytearray(); pos = 12; i = 0\n"
        "while len(out) < size:\n"
        "    n = min(B, size - len(out))\n"
        "    out += AESGCM(key).decrypt(prefix + i.to_bytes(4, 'big'), data[pos:pos + n + 16], "
        "aad)\n"
        "    pos += n + 16; i += 1\n"
        "assert pos == len(data)\n"
        "sys.stdout.write(hashlib.sha256(out).hexdigest())\n",
        {key_b64(1), e.path.string(), "ver-ä1", std::to_string(size)});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out, test::sha256_hex(content.data(), content.size()));
  }
}

TEST_F(CacheFileTest, ReadsAFilePythonWrote) {
  const uint64_t size = 2 * MiB + 10;
  fs::path file = dir / "py.bmc";
  auto r = run_python(
      "import sys, os, base64\n"
      "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
      "key = base64.b64decode(sys.argv[1]); size = int(sys.argv[3]); B = 1048576\n"
      "content = bytes(((i * 7 + 5 + (i >> 20) * 13) % 251) for i in range(size))\n"
      "prefix = os.urandom(8); out = bytearray(b'BMC1' + prefix)\n"
      "for i in range(0, (size + B - 1) // B):\n"
      "    out += AESGCM(key).encrypt(prefix + i.to_bytes(4, 'big'), content[i * B:(i + 1) * B],"
      " sys.argv[4].encode())\n"
      "open(sys.argv[2], 'wb').write(out)\n",
      {key_b64(1), file.string(), std::to_string(size), "vpy"});
  ASSERT_EQ(r.status, 0);
  CacheEntry e{"py", "n", "vpy", "e", size, false, file};
  auto got = read(e, MiB - 3, MiB + 8);
  ASSERT_TRUE(got) << error_text(got);
  auto content = pattern(size, 5);
  EXPECT_TRUE(*got ==
              std::vector<uint8_t>(content.begin() + MiB - 3, content.begin() + 2 * MiB + 5));
}

// A reader read on from block to block has every other block opened ahead by
// its own thread. Whatever the size of the reads, and when they turn back or
// jump after a block was opened ahead, the bytes are the content's, the
// partial last block included.
TEST_F(CacheFileTest, BlocksOpenedAheadGiveTheContentForAnyReadSize) {
  // More blocks than the reader has buffers ahead, so that each is reused.
  auto content = pattern(13 * MiB + 12345, 6);
  CacheEntry e = write(content, MiB);
  for (size_t piece : {size_t{65536}, size_t{MiB}, size_t{300000}, size_t{MiB + 1}, 3 * MiB}) {
    SCOPED_TRACE("piece " + std::to_string(piece));
    CacheFileReader r(slot, e);
    std::vector<uint8_t> got(content.size());
    std::vector<uint8_t> buf(piece);
    for (uint64_t o = 0; o < content.size(); o += piece) {
      auto n = r.read_into(o, buf);
      ASSERT_TRUE(n) << error_text(n);
      ASSERT_EQ(*n, std::min<uint64_t>(piece, content.size() - o));
      std::copy_n(buf.begin(), *n, got.begin() + static_cast<ptrdiff_t>(o));
    }
    EXPECT_TRUE(got == content);
  }

  struct Range {
    uint64_t o, l;
  };
  const Range jumps[] = {{0, MiB},         {MiB, MiB},     {4 * MiB + 5, 100}, {2 * MiB, MiB},
                         {3 * MiB, 10},    {MiB + 7, MiB}, {5 * MiB, 12345},   {4 * MiB, MiB},
                         {5 * MiB + 1, 9}, {0, 6 * MiB}};
  CacheFileReader r(slot, e);
  for (const auto& j : jumps) {
    SCOPED_TRACE("o " + std::to_string(j.o) + " l " + std::to_string(j.l));
    auto got = r.read_range(j.o, j.l);
    ASSERT_TRUE(got) << error_text(got);
    EXPECT_TRUE(*got == slice(content, j.o, j.l));
  }
}

// Appends of every size, whole blocks straight from the caller's memory
// among them, through more blocks than the writer has buffers: the file has
// its exact length and every byte reads back, though its bytes were written
// in pieces that end on other boundaries than the blocks'.
TEST_F(CacheFileTest, AppendsOfAnySizeMakeTheExactFile) {
  auto content = pattern(17 * MiB + 3, 11);
  const size_t sizes[] = {MiB, MiB, 65536, MiB - 65536, 2 * MiB + 5, MiB - 5, 3 * MiB, 1, MiB - 1};
  auto w = CacheFileWriter::create(dir, slot, "n1", "v1", "e1", false);
  ASSERT_TRUE(w) << error_text(w);
  size_t k = 0;
  for (size_t at = 0; at < content.size(); ++k) {
    const size_t n = std::min(sizes[k % std::size(sizes)], content.size() - at);
    ASSERT_TRUE(w->append({content.data() + at, n})) << "at " << at;
    at += n;
  }
  auto e = w->finish();
  ASSERT_TRUE(e) << error_text(e);
  EXPECT_EQ(e->size, content.size());
  EXPECT_EQ(fs::file_size(e->path), cache_file_length(content.size()));
  auto all = read(*e, 0, content.size());
  ASSERT_TRUE(all) << error_text(all);
  EXPECT_TRUE(*all == content);
}

// A block that failed to open ahead fails only when it is wanted: the blocks
// before a damaged or missing one read, that one fails with the usual error,
// and reads go on past it.
TEST_F(CacheFileTest, FailuresAheadComeWithTheBlockThatWantsThem) {
  auto content = pattern(4 * MiB + 100, 8);
  CacheEntry e = write(content, MiB);
  const std::string good = read_file(e.path);
  const size_t stored = MiB + 16;
  std::string altered = good;
  altered[12 + 2 * stored + 5] ^= 0x01;
  std::string tag_altered = good;
  tag_altered[12 + 4 * stored + 100 + 3] ^= 0x01;
  struct Case {
    std::string name;
    std::string bytes;
    uint64_t bad_block;
    CoreError::Kind kind;
    std::string text;
  };
  const Case cases[] = {
      {"block 2 altered", altered, 2, CoreError::Kind::Checksum, kBroken},
      {"last tag altered", tag_altered, 4, CoreError::Kind::Checksum, kBroken},
      {"last block cut short", good.substr(0, good.size() - 1), 4, CoreError::Kind::Io, ""},
      {"last block missing", good.substr(0, 12 + 4 * stored), 4, CoreError::Kind::Io, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(e.path, c.bytes);
    CacheFileReader r(slot, e);
    for (uint64_t b = 0; b * MiB < content.size(); ++b) {
      auto got = r.read_range(b * MiB, MiB);
      if (b == c.bad_block) {
        ASSERT_FALSE(got) << "block " << b;
        EXPECT_EQ(got.error().kind(), c.kind);
        if (!c.text.empty()) {
          EXPECT_EQ(got.error().text(), c.text);
        }
      } else {
        ASSERT_TRUE(got) << "block " << b << ": " << error_text(got);
        EXPECT_TRUE(*got == slice(content, b * MiB, MiB)) << "block " << b;
      }
    }
  }
  write_file(e.path, good);

  // A block opened ahead serves only under the key it was opened with.
  CacheFileReader r(slot, e);
  ASSERT_TRUE(r.read_range(0, MiB));
  ASSERT_TRUE(r.read_range(MiB, MiB));
  slot->clear();
  auto locked = r.read_range(2 * MiB, MiB);
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().text(), kLocked);
  slot->install(key_of(1));
  auto again = r.read_range(2 * MiB, 2 * MiB);
  ASSERT_TRUE(again) << error_text(again);
  EXPECT_TRUE(*again == slice(content, 2 * MiB, 2 * MiB));
}

// A block that fails breaks the writer, whichever thread sealed and wrote
// it: the first call that learns of it reports it, every later one gives the
// same error, and the file is never finished and goes with the writer. Block
// 0 always goes to the writer's own thread (nothing else is there yet), so a
// failure of block 0 alone reaches the caller only from that thread.
TEST_F(CacheFileTest, AFailedBlockBreaksTheWriter) {
  struct Case {
    std::string name;
    bool locked;          // the key slot is empty
    uint64_t file_limit;  // bytes the process may write into one file; 0: no limit
    int blocks;           // whole blocks appended
    int good_appends;     // the appends that must succeed
    bool tiny_appends;    // then 1-byte appends until one fails
    CoreError::Kind kind;
  };
  const Case cases[] = {
      {"block 0 not sealed in the thread, finish says so", true, 0, 1, 1, false,
       CoreError::Kind::Message},
      {"block 0 not written in the thread, an append that only gathers says so", false, MiB / 2, 1,
       1, true, CoreError::Kind::Io},
      {"block 2 not written, whoever writes it", false, 2 * MiB + MiB / 2, 5, 2, false,
       CoreError::Kind::Io},
  };
  auto content = pattern(5 * MiB, 2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    slot->install(key_of(1));
    fs::path part;
    {
      auto w = CacheFileWriter::create(dir, slot, "n", "v", "e", false);
      ASSERT_TRUE(w) << error_text(w);
      part = w->part_path();
      if (c.locked) slot->clear();
      std::optional<FileSizeLimit> limit;
      if (c.file_limit != 0) limit.emplace(c.file_limit);
      std::optional<CoreError> first;
      auto check = [&](const Status& st, const std::string& call) {
        if (first) {
          ASSERT_FALSE(st) << call << " after the failure";
          EXPECT_EQ(st.error().text(), first->text()) << call;
        } else if (!st) {
          EXPECT_EQ(st.error().kind(), c.kind) << call << ": " << st.error().text();
          first = st.error();
        }
      };
      for (int i = 0; i < c.blocks; ++i) {
        auto st = w->append({content.data() + i * MiB, MiB});
        if (i < c.good_appends) {
          ASSERT_TRUE(st) << "append " << i << ": " << error_text(st);
        }
        check(st, "append " + std::to_string(i));
      }
      if (c.tiny_appends) {
        // Such appends only gather bytes: the failure can come from the
        // thread alone, once it is over.
        for (int i = 0; i < 20000 && !first; ++i) {
          check(w->append({content.data(), 1}), "1-byte append");
          if (!first) std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        ASSERT_TRUE(first) << "no append reported the failure";
        limit.reset();  // nothing but the failure itself can fail finish() now
      }
      auto fin = w->finish();
      ASSERT_FALSE(fin);
      check(Status(fin.error()), "finish");
      EXPECT_FALSE(fs::exists(w->entry().path));
      if (c.locked) {
        EXPECT_EQ(fin.error().text(), kLocked);
        EXPECT_EQ(fs::file_size(part), 12u) << "a block not sealed is not written";
      }
      check(w->write_block(), "write_block");
      check(w->append({content.data(), 10}), "a last append");
    }
    EXPECT_FALSE(fs::exists(part));
  }
}

// Writers and readers with blocks in flight end their thread and close their
// file when dropped; a moved writer carries its blocks along, and a finished
// file keeps no disk space reserved past its end.
TEST_F(CacheFileTest, WritersAndReadersLeaveNoThreadFileOrSpaceBehind) {
  const size_t threads = entries_of("/proc/self/task");
  const size_t fds = entries_of("/proc/self/fd");
  auto content = pattern(3 * MiB + 5, 7);

  fs::path part;
  {
    auto w = CacheFileWriter::create(dir, slot, "n", "v", "e", false);
    ASSERT_TRUE(w);
    part = w->part_path();
    ASSERT_TRUE(w->append({content.data(), 3 * MiB}));
    EXPECT_GT(entries_of("/proc/self/task"), threads) << "the writer's threads run";
  }
  EXPECT_FALSE(fs::exists(part));
  EXPECT_LE(threads_settled_at(threads), threads);
  EXPECT_EQ(entries_of("/proc/self/fd"), fds);

  CacheEntry e;
  {
    auto w = CacheFileWriter::create(dir, slot, "n", "v", "e", false);
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->append(content));
    CacheFileWriter moved(std::move(*w));
    auto fin = moved.finish();
    ASSERT_TRUE(fin) << error_text(fin);
    e = *fin;
  }
  EXPECT_EQ(fs::file_size(e.path), cache_file_length(content.size()));
  struct stat meta {};
  ASSERT_EQ(::stat(e.path.c_str(), &meta), 0);
  EXPECT_LE(static_cast<uint64_t>(meta.st_blocks) * 512, cache_file_length(content.size()) + 65536);
  {
    CacheFileReader r(slot, e);
    ASSERT_TRUE(r.read_range(0, MiB));
    ASSERT_TRUE(r.read_range(MiB, MiB));
    EXPECT_GT(entries_of("/proc/self/task"), threads) << "block 2 is opened ahead";
    CacheFileReader moved(std::move(r));
    auto rest = moved.read_range(2 * MiB, 2 * MiB);
    ASSERT_TRUE(rest) << error_text(rest);
    EXPECT_TRUE(*rest == slice(content, 2 * MiB, 2 * MiB));
  }
  EXPECT_LE(threads_settled_at(threads), threads);
  EXPECT_EQ(entries_of("/proc/self/fd"), fds);
}

TEST_F(CacheFileTest, DamageIsRefusedWithItsText) {
  auto content = pattern(2 * MiB + 100, 3);
  CacheEntry e = write(content, MiB);
  const std::string good = read_file(e.path);
  const size_t stored = MiB + 16;

  struct Case {
    std::string name;
    std::string bytes;
    std::string version;
    uint64_t o, l;
    CoreError::Kind kind;
    std::string text;
  };
  std::string flipped = good;
  flipped[12 + stored + 500] ^= 0x01;
  std::string tag_flipped = good;
  tag_flipped[12 + stored - 1] ^= 0x80;
  std::string swapped = good;
  std::copy(good.begin() + 12, good.begin() + 12 + stored, swapped.begin() + 12 + stored);
  std::copy(good.begin() + 12 + stored, good.begin() + 12 + 2 * stored, swapped.begin() + 12);
  std::string magic = good;
  magic[3] = '2';
  std::string truncated = good.substr(0, good.size() - 1);
  std::string header_only = good.substr(0, 11);

  const Case cases[] = {
      {"altered ciphertext", flipped, "v1", MiB + 1, 10, CoreError::Kind::Checksum, kBroken},
      {"altered tag", tag_flipped, "v1", 0, 10, CoreError::Kind::Checksum, kBroken},
      {"block 0 swapped with 1, read 0", swapped, "v1", 0, 10, CoreError::Kind::Checksum, kBroken},
      {"block 0 swapped with 1, read 1", swapped, "v1", MiB, 10, CoreError::Kind::Checksum,
       kBroken},
      {"another version id", good, "v2", 0, 10, CoreError::Kind::Checksum, kBroken},
      {"wrong magic", magic, "v1", 0, 10, CoreError::Kind::Checksum, kBadMagic},
      {"last block cut short", truncated, "v1", 2 * MiB, 10, CoreError::Kind::Io, ""},
      {"shorter than the header", header_only, "v1", 0, 10, CoreError::Kind::Io, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(e.path, c.bytes);
    CacheEntry probe = e;
    probe.version_id = c.version;
    auto got = read(probe, c.o, c.l);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind(), c.kind);
    if (!c.text.empty()) {
      EXPECT_EQ(got.error().text(), c.text);
    }
  }
  // The intact blocks of a damaged file still read.
  write_file(e.path, flipped);
  auto first = read(e, 0, 10);
  ASSERT_TRUE(first) << error_text(first);
  EXPECT_TRUE(*first == std::vector<uint8_t>(content.begin(), content.begin() + 10));
  // A missing file is an input/output error.
  fs::remove(e.path);
  auto gone = read(e, 0, 10);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind(), CoreError::Kind::Io);
}

TEST_F(CacheFileTest, EmptySlotRefusesWritingAndReading) {
  CacheEntry e = write(pattern(100));
  slot->clear();
  auto got = read(e, 0, 10);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), CoreError::Kind::Message);
  EXPECT_EQ(got.error().text(), kLocked);

  auto w = CacheFileWriter::create(dir, slot, "n", "v", "e", false);
  ASSERT_TRUE(w);
  auto content = pattern(10);
  ASSERT_TRUE(w->append(content)) << "a partial block is only buffered";
  auto fin = w->finish();
  ASSERT_FALSE(fin);
  EXPECT_EQ(fin.error().text(), kLocked);
  // An empty read of a locked cache touches nothing and succeeds.
  auto none = read(e, 0, 0);
  EXPECT_TRUE(none && none->empty());
}

TEST_F(CacheFileTest, BlockIndexNeverWrapsAround) {
  NoncePrefix prefix{1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<uint8_t> plain = pattern(32);
  auto last = encrypt_block(*slot, prefix, kMaxBlocks - 1, "v", plain);
  ASSERT_TRUE(last) << error_text(last);
  auto opened = decrypt_block(*slot, prefix, kMaxBlocks - 1, "v", *last);
  ASSERT_TRUE(opened) << error_text(opened);
  EXPECT_TRUE(*opened == plain);
  // Index 2^32 would reuse the nonce of block 0.
  auto wrapped = encrypt_block(*slot, prefix, kMaxBlocks, "v", plain);
  ASSERT_FALSE(wrapped);
  EXPECT_EQ(wrapped.error().kind(), CoreError::Kind::Message);
  auto first = encrypt_block(*slot, prefix, 0, "v", plain);
  ASSERT_TRUE(first);
  EXPECT_FALSE(decrypt_block(*slot, prefix, kMaxBlocks, "v", *first));

  // An entry so large that its blocks pass 2^32 is refused before any read.
  CacheEntry e = write(pattern(100));
  e.size = kMaxBlocks * MiB + 10;
  auto far = read(e, kMaxBlocks * MiB, 5);
  ASSERT_FALSE(far);
  EXPECT_EQ(far.error().kind(), CoreError::Kind::Message);
  EXPECT_EQ(far.error().text(), "файл кеша слишком велик: блоков больше 2^32");
  // Within range the file is simply read (and found short).
  auto near = read(e, 0, 5);
  ASSERT_FALSE(near);
  EXPECT_EQ(near.error().kind(), CoreError::Kind::Io);
}

TEST_F(CacheFileTest, FilesAreOwnerOnlyAndUnfinishedOnesGo) {
  mode_t old = ::umask(0);
  auto w = CacheFileWriter::create(dir, slot, "n", "v", "e", false);
  ::umask(old);
  ASSERT_TRUE(w);
  EXPECT_EQ(mode_bits(w->part_path()), 0600u);
  auto content = pattern(MiB + 5);
  ASSERT_TRUE(w->append(content));
  auto e = w->finish();
  ASSERT_TRUE(e);
  EXPECT_EQ(mode_bits(e->path), 0600u);

  fs::path part;
  {
    auto dropped = CacheFileWriter::create(dir, slot, "n", "v", "e", false);
    ASSERT_TRUE(dropped);
    part = dropped->part_path();
    ASSERT_TRUE(dropped->append(content));
    EXPECT_TRUE(fs::exists(part));
  }
  EXPECT_FALSE(fs::exists(part));
}

TEST_F(CacheFileTest, BlocksSealWithTheirPositionAndVersion) {
  NoncePrefix prefix{9, 9, 9, 9, 9, 9, 9, 9};
  std::vector<uint8_t> plain = pattern(1000);
  auto sealed = encrypt_block(*slot, prefix, 7, "v", plain);
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->size(), plain.size() + 16);
  EXPECT_TRUE(decrypt_block(*slot, prefix, 7, "v", *sealed));
  struct Case {
    std::string name;
    NoncePrefix prefix;
    uint64_t index;
    std::string aad;
  };
  NoncePrefix other_prefix = prefix;
  other_prefix[0] = 8;
  const Case cases[] = {
      {"index", prefix, 6, "v"}, {"prefix", other_prefix, 7, "v"}, {"version", prefix, 7, "w"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = decrypt_block(*slot, c.prefix, c.index, c.aad, *sealed);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind(), CoreError::Kind::Checksum);
    EXPECT_EQ(got.error().text(), kBroken);
  }
}

}  // namespace
}  // namespace bm::cache

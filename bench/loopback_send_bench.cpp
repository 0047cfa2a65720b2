// How fast one loopback TCP connection carries 64 MiB, by the way the sender
// hands its bytes to the socket. It is the model behind the drive's cached
// GET: the drive sends bytes it has just decrypted, a plain file server
// sends a file from the page cache with sendfile(2).
//
//   sendfile  a 64 MiB file read once into the page cache, sent with
//             sendfile (how Apache and nginx serve a plain file);
//   fresh     each MiB written anew into one buffer and sent from it (the
//             drive's way: every GET decrypts its blocks afresh); the buffer
//             is the sender's own and hot in its cache, its best case;
//   kept      the same 64 MiB kept in memory between sends and sent from
//             there with send(2) (a decrypted copy kept between GETs);
//   kept_vmsplice the kept bytes handed to the socket by reference through a
//             pipe (vmsplice then splice), never written again;
//   kept_memfd the kept bytes in a memory file (memfd), sent from it with
//             sendfile.
//
// The receiver reads 100 KiB at a time, as the curl program does. Both threads are pinned
// to the CPUs given as the benchmark's two arguments, so that the ways are
// compared at one placement; a pair of neighbours and a pair half the machine
// apart are run. Counters: bytes per second, and the sender's and the
// receiver's CPU milliseconds per 64 MiB. Read the medians of a few
// repetitions (--benchmark_repetitions=5): one repetition alone can land on
// a bad placement.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr size_t kTotal = 64u << 20;
constexpr size_t kChunk = 1u << 20;
constexpr size_t kReceive = 100u << 10;

enum class Way { kSendfile, kFresh, kKept, kKeptVmsplice, kKeptMemfd };

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void pin(int cpu) {
  if (cpu < 0 || cpu >= static_cast<int>(std::thread::hardware_concurrency())) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  sched_setaffinity(0, sizeof set, &set);
}

void fill(uint8_t* p, size_t n, uint64_t seed) {
  auto* words = reinterpret_cast<uint64_t*>(p);
  for (size_t i = 0; i < n / 8; ++i) words[i] = seed * 0x9E3779B97F4A7C15ull + i;
}

bool send_all(int s, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t sent = ::send(s, p, n, 0);
    if (sent <= 0) return false;
    p += sent;
    n -= static_cast<size_t>(sent);
  }
  return true;
}

// Moves `n` bytes at `p` into the socket by reference.
bool vmsplice_all(int s, int pipe_in, int pipe_out, const uint8_t* p, size_t n) {
  while (n > 0) {
    iovec v{const_cast<uint8_t*>(p), n};
    ssize_t in = ::vmsplice(pipe_in, &v, 1, 0);
    if (in <= 0) return false;
    for (ssize_t out = 0; out < in;) {
      ssize_t moved = ::splice(pipe_out, nullptr, s, nullptr, static_cast<size_t>(in - out),
                               SPLICE_F_MOVE | SPLICE_F_MORE);
      if (moved <= 0) return false;
      out += moved;
    }
    p += in;
    n -= static_cast<size_t>(in);
  }
  return true;
}

// One connection over loopback, its receiving end on a pinned thread that
// counts what arrives.
class Connection {
 public:
  explicit Connection(int receiver_cpu) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof at;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&at), len) != 0 ||
        ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &len) != 0)
      throw std::runtime_error("no loopback listener");
    receiver_ = std::thread([this, at, receiver_cpu] {
      pin(receiver_cpu);
      int c = ::socket(AF_INET, SOCK_STREAM, 0);
      if (::connect(c, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) return;
      std::vector<char> buffer(kReceive);
      const double start = thread_cpu_ms();
      for (ssize_t got; (got = ::recv(c, buffer.data(), buffer.size(), 0)) > 0;)
        received_ += static_cast<size_t>(got);
      receiver_ms_ = thread_cpu_ms() - start;
      ::close(c);
    });
    sender_ = ::accept(listener_, nullptr, nullptr);
  }
  ~Connection() {
    finish();
    ::close(listener_);
  }
  int socket() const { return sender_; }
  // Ends the sending side and waits for the receiver to drain.
  void finish() {
    if (sender_ < 0) return;
    ::shutdown(sender_, SHUT_WR);
    receiver_.join();
    ::close(sender_);
    sender_ = -1;
  }
  size_t received() const { return received_; }
  double receiver_ms() const { return receiver_ms_; }

 private:
  int listener_ = -1;
  int sender_ = -1;
  std::thread receiver_;
  size_t received_ = 0;
  double receiver_ms_ = 0;
};

// The page-cache file of the sendfile way, written once per process.
int page_cache_file() {
  static int fd = [] {
    const auto path = std::filesystem::temp_directory_path() /
                      ("bm-loopback-" + std::to_string(::getpid()) + ".bin");
    std::vector<uint8_t> bytes(kTotal);
    fill(bytes.data(), bytes.size(), 1);
    int out = ::open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0600);
    if (out < 0 || ::write(out, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("cannot write the page-cache file");
    ::unlink(path.c_str());  // the open descriptor keeps it until the process ends
    return out;
  }();
  return fd;
}

void BM_LoopbackSend(benchmark::State& state, Way way) {
  const int sender_cpu = static_cast<int>(state.range(0));
  const int receiver_cpu = static_cast<int>(state.range(1));
  int file = way == Way::kSendfile ? page_cache_file() : -1;
  if (way == Way::kKeptMemfd) {
    file = ::memfd_create("bm-loopback", 0);
    std::vector<uint8_t> bytes(kTotal);
    fill(bytes.data(), bytes.size(), 1);
    if (file < 0 || ::write(file, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("cannot fill the memory file");
  }
  std::vector<uint8_t> kept(way == Way::kKept || way == Way::kKeptVmsplice ? kTotal : 0);
  if (!kept.empty()) fill(kept.data(), kept.size(), 1);
  std::vector<uint8_t> chunk(way == Way::kFresh ? kChunk : 0);
  int pipe_ends[2] = {-1, -1};
  if (way == Way::kKeptVmsplice) {
    if (::pipe(pipe_ends) != 0) throw std::runtime_error("no pipe");
    ::fcntl(pipe_ends[1], F_SETPIPE_SZ, static_cast<int>(kChunk));
  }

  const pthread_t self = pthread_self();
  cpu_set_t before;
  pthread_getaffinity_np(self, sizeof before, &before);
  pin(sender_cpu);
  Connection connection(receiver_cpu);
  const int s = connection.socket();
  double sender_ms = 0;
  bool ok = true;
  for (auto _ : state) {
    const double start = thread_cpu_ms();
    switch (way) {
      case Way::kSendfile:
      case Way::kKeptMemfd:
        for (off_t at = 0; ok && at < static_cast<off_t>(kTotal);)
          ok = ::sendfile(s, file, &at, kTotal - static_cast<size_t>(at)) > 0;
        break;
      case Way::kFresh:
        for (size_t at = 0; ok && at < kTotal; at += kChunk) {
          fill(chunk.data(), chunk.size(), at);
          ok = send_all(s, chunk.data(), chunk.size());
        }
        break;
      case Way::kKept:
        ok = send_all(s, kept.data(), kept.size());
        break;
      case Way::kKeptVmsplice:
        ok = vmsplice_all(s, pipe_ends[1], pipe_ends[0], kept.data(), kept.size());
        break;
    }
    sender_ms += thread_cpu_ms() - start;
    if (!ok) {
      state.SkipWithError("the socket refused the bytes");
      break;
    }
  }
  connection.finish();
  pthread_setaffinity_np(self, sizeof before, &before);
  if (way == Way::kKeptMemfd) ::close(file);
  if (pipe_ends[0] >= 0) {
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
  }
  if (!ok) return;
  if (connection.received() != kTotal * state.iterations()) {
    state.SkipWithError("the receiver did not get every byte");
    return;
  }
  const auto n = static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(kTotal) * state.iterations());
  state.counters["sender_ms"] = sender_ms / n;
  state.counters["receiver_ms"] = connection.receiver_ms() / n;
}

// A pair of CPUs next to each other, and a pair half the machine apart.
void Placements(benchmark::internal::Benchmark* b) {
  const int cpus = static_cast<int>(std::thread::hardware_concurrency());
  if (cpus < 4) {
    b->Args({-1, -1});
    return;
  }
  b->Args({2, 3});
  b->Args({2, (2 + cpus / 2) % cpus});
}

BENCHMARK_CAPTURE(BM_LoopbackSend, sendfile, Way::kSendfile)->Apply(Placements)->UseRealTime();
BENCHMARK_CAPTURE(BM_LoopbackSend, fresh, Way::kFresh)->Apply(Placements)->UseRealTime();
BENCHMARK_CAPTURE(BM_LoopbackSend, kept, Way::kKept)->Apply(Placements)->UseRealTime();
BENCHMARK_CAPTURE(BM_LoopbackSend, kept_memfd, Way::kKeptMemfd)->Apply(Placements)->UseRealTime();
BENCHMARK_CAPTURE(BM_LoopbackSend, kept_vmsplice, Way::kKeptVmsplice)
    ->Apply(Placements)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

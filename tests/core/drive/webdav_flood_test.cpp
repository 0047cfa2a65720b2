// The local WebDAV server under a flood of connections from a local program
// that holds them open without credentials (some with half a request head),
// at the usual descriptor limit and at one the flood exhausts: the user's
// own client is answered during the flood and after it, and the server never
// stops accepting. The flood runs in a child program with its own limit.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <sstream>

#include "core/support/child_process.h"
#include "core/support/client_fixture.h"
#include "core/support/drive_fs.h"
#include "core/support/log_catcher.h"
#include "core/support/run.h"
#include "drive/webdav/webdav_server.h"

namespace bm::drive {
namespace {

using bm::test::run;

size_t open_descriptors() {
  size_t n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d) != nullptr) ++n;
    ::closedir(d);
  }
  return n - 2;  // "." and ".."
}

// Lowers this process's descriptor limit while it lives.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t soft) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = std::min(soft, saved_.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_{};
};

// Opens `count` connections (every other one sends half a head), then asks
// for the drive's root with the right credentials and prints its status;
// closes the flood and asks again. The child raises its own limit.
const char* kFlood = R"(
import resource, socket, sys, time, base64
port, password, count, tries = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
flood = []
for i in range(count):
    s = socket.socket()
    s.setblocking(False)
    try: s.connect(('127.0.0.1', port))
    except BlockingIOError: pass
    flood.append(s)
time.sleep(0.5)
for i, s in enumerate(flood):
    if i % 2 == 0:
        try: s.send(b'PROPFIND /Brimsel/ HTTP/1.1\r\nHost: 127.0.0.1\r\n')
        except OSError: pass
def ask(tries):
    token = base64.b64encode(('brimsel:' + password).encode()).decode()
    req = ('PROPFIND /Brimsel/ HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nDepth: 0\r\n'
           'Authorization: Basic %s\r\nConnection: close\r\n\r\n' % (port, token))
    for attempt in range(tries):
        try:
            c = socket.create_connection(('127.0.0.1', port), timeout=5)
            c.sendall(req.encode())
            data = b''
            while True:
                d = c.recv(65536)
                if not d: break
                data += d
            c.close()
            if data.startswith(b'HTTP/1.1 '): return data[9:12].decode()
        except OSError:
            pass
        time.sleep(0.25)
    return 'none'
during = ask(tries)
for s in flood: s.close()
time.sleep(0.5)
print(during, ask(40))
)";

// A reconnecting flood: `count` connections, each sending half a head and
// opened again when the server closes it (`rate` connects a second at
// most),
// for `seconds`. Beside it a client whose heads arrive in two writes 100 ms
// apart and a client of fresh PUTs, each request on a connection of its
// own. Prints the connects of the flood, then the split heads and the PUTs
// that got their answer, each as answered/asked.
const char* kReconnectFlood = R"(
import base64, select, socket, sys, threading, time
port, password, count, seconds = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
rate = float(sys.argv[5])
token = base64.b64encode(('brimsel:' + password).encode()).decode()
host = 'Host: 127.0.0.1:%d\r\n' % port
auth = 'Authorization: Basic %s\r\n' % token
end = time.time() + seconds
connects = 0
def flood():
    global connects
    poll = select.epoll()
    socks = {}
    def open_one(i):
        global connects
        s = socket.socket()
        s.setblocking(False)
        try: s.connect(('127.0.0.1', port))
        except BlockingIOError: pass
        except OSError:
            s.close(); return
        connects += 1
        socks[s.fileno()] = (s, i, False)
        poll.register(s.fileno(), select.EPOLLOUT | select.EPOLLIN | select.EPOLLRDHUP)
    # Reconnects are paced (`rate` a second at most), so that the server
    # reads each head before the next connection comes.
    start = time.time()
    waiting = list(range(count))
    while time.time() < end:
        while waiting and connects < (time.time() - start) * rate:
            open_one(waiting.pop())
        for fd, ev in poll.poll(0.001):
            s, i, sent = socks[fd]
            if ev & (select.EPOLLIN | select.EPOLLRDHUP | select.EPOLLHUP | select.EPOLLERR):
                poll.unregister(fd); del socks[fd]; s.close(); waiting.append(i); continue
            if ev & select.EPOLLOUT and not sent:
                try: s.send(b'PROPFIND /Brimsel/ HTTP/1.1\r\n' + host.encode())
                except OSError: pass
                socks[fd] = (s, i, True)
                poll.modify(fd, select.EPOLLIN | select.EPOLLRDHUP)
    for s, i, sent in socks.values(): s.close()
def answer(first, rest):
    try:
        c = socket.create_connection(('127.0.0.1', port), timeout=20)
        c.sendall(first)
        if rest:
            time.sleep(0.1)
            c.sendall(rest)
        data = b''
        while b'\r\n' not in data:
            d = c.recv(65536)
            if not d: break
            data += d
        c.close()
        return data[9:12].decode() if data.startswith(b'HTTP/1.1 ') else 'none'
    except OSError:
        return 'none'
results = {'split': [0, 0], 'put': [0, 0]}
def split_client():
    while time.time() < end:
        head = ('PROPFIND /Brimsel/ HTTP/1.1\r\n' + host + 'Depth: 0\r\n').encode()
        rest = (auth + 'Connection: close\r\n\r\n').encode()
        results['split'][1] += 1
        if answer(head, rest) == '207': results['split'][0] += 1
def put_client():
    n = 0
    while time.time() < end:
        n += 1
        body = b'fresh %d' % n
        req = ('PUT /Brimsel/%%D0%%9C%%D0%%BE%%D0%%B8%%20%%D1%%84%%D0%%B0%%D0%%B9%%D0%%BB%%D1%%8B/f%d.txt HTTP/1.1\r\n' % n
               + host + auth + 'Connection: close\r\nContent-Length: %d\r\n\r\n' % len(body)).encode() + body
        results['put'][1] += 1
        if answer(req, b'') == '201': results['put'][0] += 1
        time.sleep(0.05)
threads = [threading.Thread(target=t) for t in (flood, split_client, put_client)]
threads[0].start()
time.sleep(0.3)
for t in threads[1:]: t.start()
for t in threads: t.join()
print(connects, '%d/%d' % tuple(results['split']), '%d/%d' % tuple(results['put']))
)";

class LocalDriveFlood : public ::testing::Test {
 protected:
  void SetUp() override {
    fx_ = std::make_unique<test::DriveFsFixture>(nlohmann::json{{"folders", {"docs"}}});
    ASSERT_TRUE(fx_->ok()) << fx_->error();
    auto started = run(WebdavServer::start(secrets_, "Brimsel", fx_->fresh_fs()));
    ASSERT_TRUE(started) << started.error().display();
    server_ = std::move(started).value();
  }
  std::string flood(size_t count, int tries) {
    return bm::test::run_python(kFlood, {std::to_string(server_->port()), server_->password(),
                                         std::to_string(count), std::to_string(tries)})
        .out;
  }

  std::unique_ptr<test::DriveFsFixture> fx_;
  bm::test::MemorySecretStore secrets_;
  std::unique_ptr<WebdavServer> server_;
};

TEST_F(LocalDriveFlood, TwoThousandIdleConnectionsAtTheUsualLimitLeaveTheClientAnswered) {
  DescriptorLimit limit(1024);
  bm::test::LogCatcher logs;
  EXPECT_EQ(flood(2000, 40), "207 207\n");
  EXPECT_TRUE(logs.matching("WebDAV-сервер остановлен").empty());
}

TEST_F(LocalDriveFlood, AFloodThatExhaustsTheDescriptorsOnlyPausesTheAccepting) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers probe memory through a pipe of their own: with every
  // descriptor taken they cannot, and report the objects they check as bad.
  GTEST_SKIP() << "needs free descriptors for the sanitizer runtime";
#endif
  // Room for a few dozen connections beside what the process holds.
  DescriptorLimit limit(open_descriptors() + 40);
  std::string out = flood(400, 1);
  // During the flood the client may find no room; after it, it is answered.
  EXPECT_TRUE(out.ends_with(" 207\n")) << out;
}

TEST_F(LocalDriveFlood, AHeadInPiecesAndFreshWritesAreServedUnderAReconnectingFlood) {
  // A few seconds here; BM_FLOOD_SECONDS runs it longer.
  const char* set = std::getenv("BM_FLOOD_SECONDS");
  const std::string seconds = set != nullptr ? set : "3";
  auto out = bm::test::run_python(kReconnectFlood, {std::to_string(server_->port()),
                                                    server_->password(), "300", seconds, "3000"})
                 .out;
  std::istringstream said(out);
  long connects = 0;
  std::string split, put;
  said >> connects >> split >> put;
  auto answered_all = [](const std::string& ratio) {
    auto slash = ratio.find('/');
    return slash != std::string::npos && ratio.substr(0, slash) == ratio.substr(slash + 1) &&
           ratio.substr(0, slash) != "0";
  };
  EXPECT_TRUE(answered_all(split)) << out;
  EXPECT_TRUE(answered_all(put)) << out;
  std::printf("flood: %s", out.c_str());
}

}  // namespace
}  // namespace bm::drive

// The local WebDAV server under a flood of connections from a local program
// that holds them open without credentials (some with half a request head),
// at the usual descriptor limit and at one the flood exhausts: the user's
// own client is answered during the flood and after it, and the server never
// stops accepting. The flood runs in a child program with its own limit.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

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

}  // namespace
}  // namespace bm::drive

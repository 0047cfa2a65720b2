// A file being written through the local WebDAV server, seen by other
// clients while its body arrives and while its upload runs: reads serve the
// bytes written, whatever their size, and a deletion, move or copy acts on
// what the server holds once the upload landed.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "core/support/drive_server.h"
#include "core/support/loopback_http.h"

namespace bm::drive {
namespace {

using test::exchange;
using test::Raw;
using test::S;
using LocalDrivePending = test::RawDrive;

// Scripted with "pass" and "delay_ms", this request still reaches the server but its answer comes
// late. That keeps an upload running long enough for other requests to meet it.
constexpr const char* kComplete = "/api/client/v1/uploads/{upload_id}/complete";

// Since 131 and 251 share no factor, the bytes repeat only every 251, so a body cut, shifted or
// mixed with another version compares unequal. With salt 'p' (112) it starts 112, 243, 123. The
// salt has to be plain ASCII, as a negative char would wrap in the size_t sum.
std::string pattern(size_t size, char salt) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + salt) % 251);
  return out;
}

TEST_F(LocalDrivePending, ANewFileReadsWholeWhileItsUploadRunsWhateverItsSize) {
  // Past the memory PUT, past what the shadow store keeps of one file.
  for (size_t size : {size_t{100 * 1000}, size_t{9 * 1024 * 1024}}) {
    // The size in the name makes each pass create a new file, hence the 201 expected both times.
    const std::string name = "fresh" + std::to_string(size) + ".bin";
    const std::string data = pattern(size, 'p');
    fx_->live().script({{"path", kComplete}, {"pass", true}, {"delay_ms", 1500}});
    // Stays 0 until the PUT is answered, so 0 means the upload is still running.
    std::atomic<int> put_status{0};
    std::thread writer([&] { put_status = send("PUT", S + "/docs/" + name, "", data).status; });
    Raw read, listed, meta;
    // Early reads may come before the server knows the file. The loop ends at the first 200, or
    // once the PUT is answered, when a read would prove nothing.
    for (int i = 0; i < 200 && put_status == 0; ++i) {
      read = send("GET", S + "/docs/" + name);
      if (read.status == 200) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (read.status == 200) {
      listed = send("PROPFIND", S + "/docs/", "Depth: 1\r\n");
      meta = send("PROPFIND", S + "/docs/" + name, "Depth: 0\r\n");
    }
    // Taken before the join, after which the status is no longer 0. It shows that the read, the
    // listing and the properties were all served during the upload.
    const bool before_the_answer = put_status == 0;
    writer.join();
    EXPECT_TRUE(before_the_answer) << name;
    EXPECT_EQ(read.status, 200) << name;
    EXPECT_EQ(header_of(read, "Content-Length"), std::to_string(size)) << name;
    // Compared inside EXPECT_TRUE so that a failure prints a byte count and not megabytes of body.
    EXPECT_TRUE(read.body == data) << name << ": " << read.body.size() << " bytes";
    EXPECT_NE(listed.body.find("/docs/" + name + "</D:href>"), std::string::npos) << name;
    EXPECT_EQ(meta.status, 207) << name;
    EXPECT_NE(meta.body.find("<D:getcontentlength>" + std::to_string(size)), std::string::npos)
        << meta.body;
    EXPECT_EQ(put_status, 201) << name;
    // Read again after the PUT's answer, so the content has to survive the end of the upload too.
    EXPECT_TRUE(content(S + "/docs/" + name) == data) << name;
  }
  EXPECT_EQ(spools_left(), 0u);
}

TEST_F(LocalDrivePending, AReadThatComesWhileTheBodyArrivesWaitsForIt) {
  // The head and half the body, then a lookup from another client, then the
  // rest: the lookup finds the whole new file, not a missing one.
  const std::string data = pattern(200 * 1000, 'h');
  const uint16_t port = server_->port();
  const std::string head = "PUT /Brimsel" + S + "/docs/arriving.bin HTTP/1.1\r\n" + host_ + auth_ +
                           "Connection: close\r\nContent-Length: " + std::to_string(data.size()) +
                           "\r\n\r\n";
  int fd = bm::test::loopback_connect(port);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(bm::test::send_all(fd, head + data.substr(0, data.size() / 2)));
  // Gives the server time to take in the head; a GET that overtook it would ask for a file nobody
  // had begun to write.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::atomic<bool> done{false};
  Raw looked;
  std::thread reader([&] {
    looked = send("GET", S + "/docs/arriving.bin");
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Read before the second half is sent: a lookup already finished here was answered from an
  // incomplete body.
  const bool waited = !done;
  ASSERT_TRUE(bm::test::send_all(fd, data.substr(data.size() / 2)));
  // The request's "Connection: close" is what ends this read.
  std::string answer = bm::test::read_until_closed(fd).value_or("");
  ::close(fd);
  // The join also makes `looked`, a plain object filled by the other thread, readable here.
  reader.join();
  EXPECT_TRUE(waited);
  EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 201") << answer;
  EXPECT_EQ(looked.status, 200) << looked.head;
  EXPECT_TRUE(looked.body == data) << looked.body.size() << " bytes";
}

TEST_F(LocalDrivePending, AChangeOfAFileWhoseUploadRunsActsOnceItLanded) {
  struct Row {
    std::string method, headers;
    int status;
    std::vector<std::string> on_server;  // of the written file and its destination
    std::vector<std::string> not_on_server;
  } rows[] = {
      {"DELETE", "", 204, {}, {"/docs/w-DELETE.txt"}},
      {"MOVE", dest(S + "/docs/moved.txt"), 201, {"/docs/moved.txt"}, {"/docs/w-MOVE.txt"}},
      {"COPY", dest(S + "/docs/copied.txt"), 201, {"/docs/w-COPY.txt", "/docs/copied.txt"}, {}},
  };
  for (const auto& row : rows) {
    const std::string path = S + "/docs/w-" + row.method + ".txt";
    fx_->live().script({{"path", kComplete}, {"pass", true}, {"delay_ms", 1000}});
    std::atomic<int> put_status{0};
    std::thread writer([&] { put_status = send("PUT", path, "", "written " + row.method).status; });
    // Once the file reads, its upload still running, it is changed.
    int seen = 0;
    for (int i = 0; i < 200 && put_status == 0 && seen != 200; ++i) {
      seen = send("GET", path).status;
      if (seen != 200) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Sampled just before the change is sent, so a true value means the change was asked for with
    // the PUT unanswered.
    const bool before_the_answer = put_status == 0;
    Raw changed = send(row.method, path, row.headers);
    writer.join();
    EXPECT_TRUE(before_the_answer) << row.method;
    EXPECT_EQ(put_status, 201) << row.method;
    EXPECT_EQ(changed.status, row.status) << row.method << "\n" << changed.head;
    // Listed only after both requests are answered, so it shows the final state whichever finished
    // first.
    auto files = server_files();
    for (const auto& p : row.on_server) {
      EXPECT_EQ(files[p], "written " + row.method) << p;
    }
    for (const auto& p : row.not_on_server) EXPECT_EQ(files.count(p), 0u) << row.method << " " << p;
  }
}

TEST_F(LocalDrivePending, EveryReadBesideWritesOfTheSameFileServesOneWholeVersion) {
  // A few seconds of writes of one file, each version of its own length,
  // and reads of it beside them; BM_READ_WRITE_SECONDS runs it longer.
  const char* set = std::getenv("BM_READ_WRITE_SECONDS");
  const auto length = std::chrono::milliseconds(
      static_cast<int64_t>(1000 * (set != nullptr ? std::atof(set) : 3.0)));
  // Length and salt both follow i: version 1 has 204099 bytes and salt 'b'. Salts come round after
  // 26 versions, but the lengths keep growing, so no two versions are equal.
  const auto version = [](int i) {
    return pattern(200 * 1000 + static_cast<size_t>(i) * 4099, static_cast<char>('a' + i % 26));
  };
  // Starts with the text the file holds before the first write, which early reads may still get.
  std::vector<std::string> versions = {"old report"};
  std::mutex versions_mutex;
  const auto end = std::chrono::steady_clock::now() + length;
  std::atomic<int> writes{0};
  std::thread writer([&] {
    for (int i = 1; std::chrono::steady_clock::now() < end; ++i) {
      {
        // A version is recorded before it is sent, since a read may return it before its PUT is
        // answered. The lock is released before the request, so reads and writes really overlap.
        std::lock_guard g(versions_mutex);
        versions.push_back(version(i));
      }
      if (send("PUT", S + "/docs/report.txt", "", version(i)).status == 204) ++writes;
    }
  });
  int reads = 0, whole = 0;
  std::string bad;
  while (std::chrono::steady_clock::now() < end) {
    Raw got = send("GET", S + "/docs/report.txt");
    // Only successful reads are judged; other answers are not counted.
    if (got.status != 200) continue;
    ++reads;
    bool known = false;
    {
      // Any version written so far will do: the test asks for wholeness, not for the newest text.
      std::lock_guard g(versions_mutex);
      for (const auto& v : versions) known = known || v == got.body;
    }
    if (known && header_of(got, "Content-Length") == std::to_string(got.body.size())) {
      ++whole;
    } else if (bad.empty()) {
      // Keeps the first bad read only. Equal numbers here mean the length was right but the bytes
      // matched no version.
      bad = header_of(got, "Content-Length") + " announced, " + std::to_string(got.body.size()) +
            " came";
    }
  }
  writer.join();
  // Without these two checks a run in which nothing was written or read would pass with 0 equal to
  // 0.
  EXPECT_GT(writes, 0);
  EXPECT_GT(reads, 0);
  EXPECT_EQ(whole, reads) << bad;
  std::printf("%d reads beside %d writes\n", reads, writes.load());
}

}  // namespace
}  // namespace bm::drive

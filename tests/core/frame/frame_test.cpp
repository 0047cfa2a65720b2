// Drives the frame in-process. Under ctest every test runs in its own process,
// so the process-wide registry starts empty; tests that depend on that skip
// themselves when the whole binary runs in one process.

#include "frame/frame.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/support/temp_dir.h"
#include "encoding/base64.h"
#include "instance/service.h"
#include "log/log.h"
#include "runtime/runtime.h"
#include "runtime/stop_event.h"

namespace bm {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

// The keys of a result come out sorted, so "already" stands before "started" in both texts.
const std::string kStarted = R"({"ok":true,"result":{"already":false,"started":true}})";
const std::string kAlready = R"({"ok":true,"result":{"already":true,"started":false}})";

// Gives the base64 text of n equal bytes, so that a test can make keys of a right or wrong length,
// or with bytes that need certain base64 characters.
std::string key_of(size_t n, uint8_t fill = 0x5a) {
  return base64_encode(std::vector<uint8_t>(n, fill));
}
const std::string kKey = key_of(32);

// Copies the reply and frees the C buffer. The buffers come from the frame as malloc memory, so
// std::free is the matching release and delete would not be.
std::string take(char* c) {
  if (c == nullptr) return "<null>";
  std::string s(c);
  std::free(c);
  return s;
}

std::string start(const fs::path& root, const char* name, const std::string& key = kKey,
                  bool light = false) {
  std::string r = root.string();
  return take(start_instance(r.c_str(), name, key.c_str(), light));
}

// Count the echo commands now running and the most seen at once. They are global because
// test_handler is passed as a plain function and has no state of its own; the thread test resets
// the maximum before it reads it.
std::atomic<int> g_in_flight{0};
std::atomic<int> g_max_in_flight{0};

// A stand-in for the dispatcher: a few commands whose behaviour the tests know.
asio::awaitable<CommandResult> test_handler(std::shared_ptr<Service> service, Request req) {
  if (req.cmd == "echo") {
    int now = ++g_in_flight;
    int prev = g_max_in_flight.load();
    // Raises the maximum without a lock. When the exchange fails, prev receives the current
    // maximum and the condition is tested again: a thread with now = 3 gives up once another has
    // stored 4, so the value never drops.
    while (now > prev && !g_max_in_flight.compare_exchange_weak(prev, now)) {
    }
    uint64_t ms = req.args.value("sleep_ms", uint64_t{0});
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_after(std::chrono::milliseconds(ms));
    // Waiting on a timer suspends the coroutine and gives the thread back to the runtime, so other
    // echo commands can start meanwhile. A sleeping thread would hold its worker for the whole
    // time.
    co_await timer.async_wait(asio::use_awaitable);
    --g_in_flight;
    nlohmann::json out = nlohmann::json::object();
    // An echo without "v" answers null, and the key is there all the same.
    out["echo"] = req.args.value("v", nlohmann::json());
    out["instance"] = service->instance();
    // The frame uses "instance" to choose the service and takes it out of the arguments; the tests
    // expect false here even when the request named one.
    out["saw_instance_arg"] = req.args.contains("instance");
    co_return out;
  }
  // Leaves the coroutine as an exception, unlike "offline", which returns its error as a value.
  // The quotes in the message test the escaping on the way to the reply.
  if (req.cmd == "boom") throw std::runtime_error("bad \"state\"");
  if (req.cmd == "null") co_return nlohmann::json();
  if (req.cmd == "offline") co_return CoreError::network("connection refused");
  if (req.cmd == "light") co_return nlohmann::json(service->light());
  co_return co_await handle_command(std::move(service), std::move(req));
}

std::string call(const std::string& request) {
  return take(call_instance(request.c_str(), &test_handler));
}

// dump() adds the quotes and escapes the text, but leaves Cyrillic letters as UTF-8, just as the
// frame's replies do.
std::string error_text(const std::string& text) {
  return R"({"ok":false,"error":)" + nlohmann::json(text).dump() + "}";
}

// The registry and the runtime belong to the process and outlive each test, so the fixture can
// only note whether an instance was there before. The log sink is process-wide too; clearing it in
// TearDown keeps one test's sink from receiving the lines of the next.
class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.path();
    fresh_ = find_core(std::nullopt) == nullptr;
  }
  void TearDown() override { log::set_line_sink({}); }
  test::TempDir tmp_;
  fs::path root_;
  bool fresh_ = true;  // no instance was started in this process before the test
};

TEST_F(FrameTest, TextsBeforeAnyStart) {
  if (!fresh_ || runtime::Runtime::existing() != nullptr)
    GTEST_SKIP() << "needs a process of its own";
  struct Row {
    const char* request;
    std::string reply;
  };
  // Only a string names an instance: 7 gives the same text as no name at all. An empty string is a
  // name, though, and leaves two blanks in a row where it is put into the message. For "{}" the
  // missing key is noticed at the closing brace, column 2.
  const Row rows[] = {
      {R"({"cmd":"ping"})", error_text("ядро не запущено: сначала bm_start")},
      {R"({"cmd":"ping","instance":"default"})",
       error_text("ядро инстанса default не запущено: сначала bm_start")},
      {R"({"cmd":"ping","instance":7})", error_text("ядро не запущено: сначала bm_start")},
      {R"({"cmd":"ping","instance":""})",
       error_text("ядро инстанса  не запущено: сначала bm_start")},
      {"{}", error_text("запрос не разобрался: missing field `cmd` at line 1 column 2")},
      {"\xff", error_text("bm_call: пустой запрос")},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.request);
    EXPECT_EQ(call(r.request), r.reply);
  }
  EXPECT_EQ(take(call_instance(nullptr, &test_handler)), error_text("bm_call: пустой запрос"));
  EXPECT_EQ(runtime::Runtime::existing(), nullptr);  // calls build nothing
}

TEST_F(FrameTest, TextsThatAreNotUtf8CountAsAbsent) {
  const char* bad[] = {
      "{\"cmd\":\"\xc0\x80\"}",          // overlong NUL
      "{\"cmd\":\"\xed\xa0\x80\"}",      // surrogate
      "{\"cmd\":\"\xf4\x90\x80\x80\"}",  // above U+10FFFF
      "{\"cmd\":\"\xe2\x82\"}",          // cut short
      "{\"cmd\":\"\x80\"}",              // lone continuation byte
      "{\"cmd\":\"\xf5\x80\x80\x80\"}",  // no such lead byte
  };
  for (const char* text : bad) {
    EXPECT_EQ(call(text), error_text("bm_call: пустой запрос")) << text;
    // The first 8 characters of each row are {"cmd":" so text + 8 starts at the broken bytes. The
    // same bytes thus serve as an instance name, and the start treats them as if no name had been
    // given.
    EXPECT_EQ(take(start_instance(root_.c_str(), text + 8, kKey.c_str(), false)),
              error_text("bm_start: нужны root, instance и master_key"));
  }
  // Four-byte characters are UTF-8 like any other.
  ASSERT_EQ(start(root_, "emoji\xf0\x9f\x98\x80"), kStarted);
  EXPECT_EQ(call("{\"cmd\":\"null\",\"instance\":\"emoji\xf0\x9f\x98\x80\"}"),
            R"({"ok":true,"result":null})");
}

TEST_F(FrameTest, StartNeedsAllThreeTexts) {
  const std::string root = root_.string();
  const std::string want = error_text("bm_start: нужны root, instance и master_key");
  // A lead byte that announces a second byte, followed by the end of the string: not UTF-8, so it
  // has to count as missing just like a null pointer.
  const char* bad = "\xc3";
  struct Row {
    const char* root;
    const char* name;
    const char* key;
  };
  const Row rows[] = {
      {nullptr, "a", kKey.c_str()},      {root.c_str(), nullptr, kKey.c_str()},
      {root.c_str(), "a", nullptr},      {bad, "a", kKey.c_str()},
      {root.c_str(), bad, kKey.c_str()}, {root.c_str(), "a", bad},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(take(start_instance(r.root, r.name, r.key, false)), want);
    EXPECT_EQ(take(start_instance(r.root, r.name, r.key, true)), want);
  }
}

TEST_F(FrameTest, MasterKeyRules) {
  const std::string refused = error_text("bm_start: мастер-ключ должен быть 32 байта в base64");
  std::string k32 = kKey;
  // 32 bytes give 44 characters, the last of them '='. Taking 43 drops just the padding, and the
  // key must then be refused although no data is lost.
  std::string no_pad = k32.substr(0, 43);
  // Three bytes FB split into the six-bit values 62, 63, 47 and 59, written "+/v7". The loop below
  // turns that into "-_v7", the same bytes in the URL alphabet.
  std::string url_safe = base64_encode(std::vector<uint8_t>(32, 0xfb));  // holds '+' and '/'
  ASSERT_NE(url_safe.find_first_of("+/"), std::string::npos);
  for (char& c : url_safe) c = c == '+' ? '-' : c == '/' ? '_' : c;
  std::string bad_bits = k32;
  // 43 characters carry 258 bits for 256 bits of key. 'B' is the value 1, so one of the two spare
  // bits is set; a lax decoder would let several texts stand for one key.
  bad_bits[42] = 'B';  // 32 bytes leave 2 bits in the last character, which must be 0
  ASSERT_NE(bad_bits, k32);
  const std::string rows[] = {key_of(31), key_of(33), no_pad, url_safe,  bad_bits,
                              " " + k32,  k32 + "\n", "",     key_of(0), key_of(64)};
  for (const std::string& key : rows) {
    SCOPED_TRACE(key);
    EXPECT_EQ(start(root_, "keys", key), refused);
  }
  EXPECT_EQ(find_core(std::string("keys")), nullptr);
  // The bytes of the url_safe row in the standard alphabet are accepted, so that row was refused
  // for its alphabet. It also shows that the refused starts left the name "keys" free.
  EXPECT_EQ(start(root_, "keys", base64_encode(std::vector<uint8_t>(32, 0xfb))), kStarted);
}

TEST_F(FrameTest, InstanceNameRules) {
  struct Row {
    const char* name;
    bool accepted;
  };
  // The name becomes a folder under the root. Separators, a leading dot and ".." anywhere in the
  // name are refused, while a single dot later on, blanks and letters outside ASCII are allowed.
  const Row rows[] = {
      {"", false},   {"a/b", false},       {"/a", false},     {"a\\b", false}, {".hidden", false},
      {".", false},  {"..", false},        {"a..b", false},   {"a..", false},  {"default", true},
      {"a.b", true}, {"with blank", true}, {"инстанс", true}, {"a.", true},    {" lead", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(valid_instance_name(r.name), r.accepted);
    std::string reply = start(root_, r.name);
    if (r.accepted) {
      EXPECT_EQ(reply, kStarted);
      EXPECT_TRUE(fs::is_directory(root_ / r.name));
      EXPECT_NE(find_core(std::string(r.name)), nullptr);
    } else {
      EXPECT_EQ(reply, error_text(std::string("bm_start: недопустимое имя инстанса ") + r.name));
      EXPECT_EQ(find_core(std::string(r.name)), nullptr);
    }
  }
  EXPECT_FALSE(fs::exists(root_.parent_path() / "b"));
}

// The name is looked up before the key is checked and before a folder is made. That is why a text
// that is no key gets "already" here, and not the refusal it gets for a new name.
TEST_F(FrameTest, SecondStartAnswersAlreadyWhateverItsArguments) {
  ASSERT_EQ(start(root_, "twice"), kStarted);
  auto service = find_core(std::string("twice"));
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(start(root_, "twice"), kAlready);
  EXPECT_EQ(start(root_, "twice", "not a key"), kAlready);
  EXPECT_EQ(start(root_ / "elsewhere", "twice", key_of(31), true), kAlready);
  EXPECT_FALSE(fs::exists(root_ / "elsewhere"));
  // The same service object, not merely an equal one: callers that hold it keep talking to the
  // running instance.
  EXPECT_EQ(find_core(std::string("twice")), service);
  EXPECT_FALSE(service->light());  // a light restart changes nothing
}

TEST_F(FrameTest, LightModeIsFixedAtTheFirstStart) {
  ASSERT_EQ(start(root_, "lite", kKey, true), kStarted);
  ASSERT_EQ(start(root_, "full", kKey, false), kStarted);
  EXPECT_EQ(start(root_, "lite", kKey, false), kAlready);
  EXPECT_TRUE(find_core(std::string("lite"))->light());
  EXPECT_FALSE(find_core(std::string("full"))->light());
  EXPECT_FALSE(find_core(std::string("lite"))->mount_allowed());
  // The full instance has no leave to mount either, so light mode is not what decides the answer
  // in this test.
  EXPECT_FALSE(find_core(std::string("full"))->mount_allowed());
  EXPECT_EQ(call(R"({"cmd":"light","instance":"lite"})"), R"({"ok":true,"result":true})");
  EXPECT_EQ(call(R"({"cmd":"light","instance":"full"})"), R"({"ok":true,"result":false})");
  EXPECT_EQ(find_core(std::string("lite"))->data_dir(), root_ / "lite");
}

TEST_F(FrameTest, InstanceLookupRules) {
  if (!fresh_) GTEST_SKIP() << "needs a process of its own";
  ASSERT_EQ(start(root_, "default"), kStarted);
  ASSERT_EQ(start(root_, "second"), kStarted);
  auto on = [](const char* instance) {
    return std::string(R"({"ok":true,"result":{"echo":1,"instance":")") + instance +
           R"(","saw_instance_arg":false}})";
  };
  struct Row {
    const char* request;
    std::string reply;
  };
  // Values that are not strings are treated as if the key were absent. Strings must match exactly,
  // so "Default" and "default " find nothing. Of two "instance" keys the later one counts, and the
  // key may stand before "cmd".
  const Row rows[] = {
      {R"({"cmd":"echo","v":1})", on("default")},
      {R"({"cmd":"echo","v":1,"instance":"second"})", on("second")},
      {R"({"cmd":"echo","v":1,"instance":"default"})", on("default")},
      {R"({"cmd":"echo","v":1,"instance":2})", on("default")},
      {R"({"cmd":"echo","v":1,"instance":true})", on("default")},
      {R"({"cmd":"echo","v":1,"instance":null})", on("default")},
      {R"({"cmd":"echo","v":1,"instance":["second"]})", on("default")},
      {R"({"cmd":"echo","v":1,"instance":{"name":"second"}})", on("default")},
      {R"({"instance":"second","v":1,"cmd":"echo"})", on("second")},
      {R"({"cmd":"echo","v":1,"instance":"Default"})",
       error_text("ядро инстанса Default не запущено: сначала bm_start")},
      {R"({"cmd":"echo","v":1,"instance":"default "})",
       error_text("ядро инстанса default  не запущено: сначала bm_start")},
      {R"({"cmd":"echo","v":1,"instance":""})",
       error_text("ядро инстанса  не запущено: сначала bm_start")},
      {R"({"cmd":"echo","v":1,"instance":"second","instance":"default"})", on("default")},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.request);
    EXPECT_EQ(call(r.request), r.reply);
  }
}

TEST_F(FrameTest, RepliesOfTheRealDispatcher) {
  ASSERT_EQ(start(root_, "disp"), kStarted);
  // Without a second argument call_instance uses its own default handler, so these requests go
  // past test_handler.
  auto real = [](const std::string& request) { return take(call_instance(request.c_str())); };
  EXPECT_EQ(real(R"({"cmd":"ping","instance":"disp"})"),
            R"({"ok":true,"result":{"pong":true,"version":"0.1.95"}})");
  // Names are matched without trimming or folding case, and the reply repeats them as they came.
  // The number in "path" must not change the answer: the unknown name is what gets reported.
  for (const char* name : {"PING", "ping ", " ping", "", "Quit"}) {
    nlohmann::json req{{"cmd", name}, {"instance", "disp"}, {"path", 5}};
    EXPECT_EQ(real(req.dump()), error_text(std::string("неизвестная команда ") + name)) << name;
  }
  EXPECT_EQ(call(R"({"cmd":"null","instance":"disp"})"), R"({"ok":true,"result":null})");
  EXPECT_EQ(
      call(R"({"cmd":"offline","instance":"disp"})"),
      R"({"ok":false,"error":"Нет связи с сервером. Проверьте интернет и попробуйте ещё раз.","code":"network"})");
}

TEST_F(FrameTest, ThirtyTwoThreadsEachGetTheirOwnReply) {
  ASSERT_EQ(start(root_, "many"), kStarted);
  // Other tests may have raised the maximum already when the whole binary runs in one process.
  g_max_in_flight = 0;
  constexpr int kThreads = 32;
  std::vector<std::string> replies(kThreads);
  std::vector<std::thread> threads;
  std::atomic<bool> go{false};
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([i, &replies, &go] {
      while (!go.load()) std::this_thread::yield();
      // The value differs for each thread and round, for example 3 * 10 + 2 = 32, so a reply that
      // reached the wrong thread shows up. The waits run from 3 to 6 ms, which lets calls finish
      // in another order than they began.
      for (int round = 0; round < 3; ++round) {
        nlohmann::json req{
            {"cmd", "echo"}, {"instance", "many"}, {"v", i * 10 + round}, {"sleep_ms", 3 + i % 4}};
        std::string reply = call(req.dump());
        std::string want = R"({"ok":true,"result":{"echo":)" + std::to_string(i * 10 + round) +
                           R"(,"instance":"many","saw_instance_arg":false}})";
        if (reply != want) {
          // Each thread writes just its own element of a vector that no longer changes size, so no
          // lock is needed. The main thread reads the elements after join.
          replies[i] = reply;
          return;
        }
      }
      replies[i] = "ok";
    });
  }
  // The threads spin until this point, so that the early ones do not finish their rounds before
  // the last are created, which would hide a frame that runs calls one by one.
  go = true;
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(replies[i], "ok") << "thread " << i;
  EXPECT_GT(g_max_in_flight.load(), 2);  // the calls ran side by side, not one after another
}

TEST_F(FrameTest, ACommandThatThrowsIsAbortedAndTheNextOneRuns) {
  ASSERT_EQ(start(root_, "throws"), kStarted);
  std::string reply = call(R"({"cmd":"boom","instance":"throws"})");
  auto parsed = nlohmann::json::parse(reply);
  // Two keys, ok and error: an aborted command carries no code. The task number differs from run
  // to run, hence the pattern. Once the JSON is parsed, the inner quotes still have a backslash,
  // because the message is itself quoted inside the error text.
  EXPECT_EQ(parsed.size(), 2u) << reply;
  EXPECT_EQ(parsed["ok"], false);
  EXPECT_TRUE(std::regex_match(
      parsed["error"].get<std::string>(),
      std::regex(R"(команда прервана: task [0-9]+ failed with message "bad \\"state\\"")")))
      << reply;
  EXPECT_EQ(
      call(R"({"cmd":"echo","v":"after","instance":"throws"})"),
      R"({"ok":true,"result":{"echo":"after","instance":"throws","saw_instance_arg":false}})");
}

// Makes the blocking call from a coroutine, which puts it on a thread of the runtime. Waiting
// there for a command that needs the same runtime could block it for good, so the frame has to
// refuse at once.
asio::awaitable<std::string> call_from_runtime() {
  co_return take(call_instance(R"({"cmd":"echo","v":1})", &test_handler));
}

// The root is taken by value: the coroutine keeps its own copy in its frame and does not depend on
// the caller's string.
asio::awaitable<std::string> start_from_runtime(std::string root) {
  co_return take(start_instance(root.c_str(), "from_worker", kKey.c_str(), false));
}

TEST_F(FrameTest, ABlockingCallFromARuntimeThreadIsRefusedNotDeadlocked) {
  ASSERT_EQ(start(root_, "rt"), kStarted);
  auto ex = runtime::Runtime::instance().executor();
  auto fut = asio::co_spawn(ex, call_from_runtime(), asio::use_future);
  // With a bounded wait a deadlock becomes a failed test, where get() alone would hang.
  ASSERT_EQ(fut.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(fut.get(), error_text("bm_call: вызов из потока ядра недопустим"));

  auto fut2 = asio::co_spawn(ex, start_from_runtime(root_.string()), asio::use_future);
  ASSERT_EQ(fut2.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(fut2.get(), error_text("bm_start: вызов из потока ядра недопустим"));
  EXPECT_EQ(find_core(std::string("from_worker")), nullptr);

  // The runtime still serves.
  EXPECT_EQ(call(R"({"cmd":"null","instance":"rt"})"), R"({"ok":true,"result":null})");
}

TEST_F(FrameTest, CommandsAreLoggedWithNameAndMilliseconds) {
  ASSERT_EQ(start(root_, "logs"), kStarted);
  std::mutex m;
  std::vector<std::string> lines;
  // Lines may arrive from runtime threads, hence the lock. The sink refers to locals of this test,
  // so it has to be removed before they go; after that the lines are read without the lock.
  log::set_line_sink([&](std::string_view line) {
    std::lock_guard g(m);
    lines.emplace_back(line);
  });
  call(R"({"cmd":"echo","v":1,"sleep_ms":25,"instance":"logs"})");
  call(R"({"cmd":"offline","instance":"logs"})");
  call(R"({"cmd":"nope","instance":"logs"})");
  call(R"({"cmd":"echo","instance":"missing"})");  // refused by the frame: not logged
  log::set_line_sink({});

  const std::regex ts(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z )");
  std::smatch mt;
  // Three commands give four lines, because "offline" writes two: the frame's line with name and
  // time, then one from the service with the network detail that the reply itself leaves out.
  // "echo" and "nope" write one each.
  ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
  for (const std::string& l : lines) EXPECT_TRUE(std::regex_search(l, ts)) << l;
  std::regex done(R"( INFO bm_core_ffi: команда выполнена cmd=echo ms=(\d+)$)");
  ASSERT_TRUE(std::regex_search(lines[0], mt, done)) << lines[0];
  EXPECT_GE(std::stoi(mt[1]), 25);
  EXPECT_TRUE(std::regex_search(
      lines[1],
      std::regex(
          R"( WARN bm_core_ffi: команда с ошибкой: сеть: connection refused cmd=offline ms=\d+$)")))
      << lines[1];
  EXPECT_TRUE(std::regex_search(
      lines[2], std::regex(R"( WARN bm_core::service::ipc: сеть: connection refused$)")))
      << lines[2];
  EXPECT_TRUE(std::regex_search(
      lines[3],
      std::regex(
          R"( WARN bm_core_ffi: команда с ошибкой: неизвестная команда nope cmd=nope ms=\d+$)")))
      << lines[3];
}

TEST_F(FrameTest, AFailedStartCanBeRetried) {
  std::ofstream(root_ / "plainfile") << "x";
  // A plain file stands where the root folder should be, so the instance folder cannot be made and
  // the system answers ENOTDIR, number 20. The name must not stay reserved after that, or the
  // second start would answer "already" or wait for a start that is over.
  std::string reply = start(root_ / "plainfile", "retry");
  EXPECT_EQ(reply, error_text("bm_start: ввод-вывод: " + (root_ / "plainfile" / "retry").string() +
                              ": Not a directory (os error 20)"));
  EXPECT_EQ(find_core(std::string("retry")), nullptr);
  EXPECT_EQ(call(R"({"cmd":"null","instance":"retry"})"),
            error_text("ядро инстанса retry не запущено: сначала bm_start"));
  EXPECT_EQ(start(root_, "retry"), kStarted);
  EXPECT_EQ(call(R"({"cmd":"null","instance":"retry"})"), R"({"ok":true,"result":null})");
}

// A start held open in its last step until the test lets it go: calls made
// meanwhile must wait for it, not answer that nothing runs.
TEST_F(FrameTest, ACallWaitsForItsInstanceWhileItIsStillStarting) {
  runtime::StopEvent gate;
  std::promise<void> in_start;
  ServiceHooks hooks;
  // The hook refers to gate and in_start on the test's stack, so the start must be over before the
  // test returns; starting.get() below makes sure of it.
  hooks.mount_disk = [&](std::shared_ptr<Service>) -> asio::awaitable<Status> {
    // The ticket is taken before the test is told that the start has come this far. A raise that
    // comes between the signal and the wait is then still noticed.
    runtime::StopEvent::Ticket ticket = gate.listen();
    in_start.set_value();
    co_await gate.wait(ticket);
    co_return Status{};
  };
  std::string r = root_.string();
  std::future<std::string> starting = std::async(std::launch::async, [&] {
    return take(start_instance(r.c_str(), "slow", kKey.c_str(), false, hooks));
  });
  // From here on the start is known to be inside the hook, so the calls below really meet an
  // instance that is half up.
  in_start.get_future().wait();

  auto call_async = [](std::string request) {
    return std::async(std::launch::async, [request] { return call(request); });
  };
  std::future<std::string> named = call_async(R"({"cmd":"light","instance":"slow"})");
  // A name that nobody is starting must still end in the refusal. Whether that call waits for
  // "slow" first is left open, as its answer is read after the gate has opened.
  std::future<std::string> unknown = call_async(R"({"cmd":"light","instance":"nobody"})");
  EXPECT_EQ(named.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
      << "the call answered while its instance was still starting";
  gate.raise();
  EXPECT_EQ(starting.get(), kStarted);
  EXPECT_EQ(named.get(), R"({"ok":true,"result":false})");
  EXPECT_EQ(unknown.get(), error_text("ядро инстанса nobody не запущено: сначала bm_start"));
  // Once up, a call finds it at once.
  EXPECT_EQ(call(R"({"cmd":"light","instance":"slow"})"), R"({"ok":true,"result":false})");
}

TEST_F(FrameTest, AnEmptyRootIsTheWorkingDirectory) {
  fs::path old = fs::current_path();
  fs::current_path(root_);
  std::string reply = take(start_instance("", "relative", kKey.c_str(), false));
  // The working directory belongs to the whole process, so it is put back before any check. The
  // data directory stays the relative path "relative", as the last line shows, and is not made
  // absolute.
  fs::current_path(old);
  EXPECT_EQ(reply, kStarted);
  EXPECT_TRUE(fs::is_directory(root_ / "relative" / "cache"));
  EXPECT_EQ(find_core(std::string("relative"))->data_dir(), fs::path("relative"));
}

TEST_F(FrameTest, ConcurrentStartsOfOneNameStartItOnce) {
  constexpr int kThreads = 8;
  std::vector<std::string> replies(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // Every second thread asks for light mode. Whichever start wins, the others must wait for it
    // and answer "already", so exactly one of the eight replies may say "started".
    threads.emplace_back([&, i] { replies[i] = start(root_, "race", kKey, i % 2 == 1); });
  }
  for (auto& t : threads) t.join();
  int started = 0;
  for (const std::string& r : replies) {
    if (r == kStarted) {
      ++started;
    } else {
      EXPECT_EQ(r, kAlready);
    }
  }
  EXPECT_EQ(started, 1);
}

// The death test's child runs the test again in a process of its own, which
// the quit ends without destructors: it works in the parent's folder, named by
// kQuitRoot, which the parent removes, and removes its own unused one first.
constexpr const char* kQuitRoot = "BM_FRAME_TEST_QUIT_ROOT";

// Runs in the death test's child. A successful quit ends the process during the long sleep; if it
// does not, "still alive" and exit code 3 break both the expected output and the expected code.
// Output goes to stderr because that is what the death test compares.
void start_and_quit(const fs::path& own_root) {
  const char* parent = std::getenv(kQuitRoot);
  std::string r = parent ? parent : own_root.string();
  if (parent && own_root != parent) {
    std::error_code ec;
    fs::remove_all(own_root, ec);
  }
  std::string started = take(start_instance(r.c_str(), "quitter", kKey.c_str(), false));
  // No instance is named, yet "quitter" serves the request. The reply must come back before the
  // process ends, or the line below would never be printed.
  std::string reply = take(call_instance(R"({"cmd":"quit"})"));
  std::fprintf(stderr, "start=%s\nquit=%s\n", started.c_str(), reply.c_str());
  std::fflush(stderr);
  std::this_thread::sleep_for(std::chrono::seconds(20));
  std::fprintf(stderr, "still alive\n");
  std::exit(3);
}

TEST_F(FrameTest, QuitAnswersThenEndsTheProcessWithCodeZero) {
  // This style runs the binary anew for the child. A bare fork would copy just the calling thread,
  // and the child would lack any runtime workers started earlier.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto t0 = std::chrono::steady_clock::now();
  // Set in the parent only: the child finds the parent's value in place.
  setenv(kQuitRoot, root_.c_str(), 0);
  // The $ at the end of the pattern rejects output that goes on after the quit line.
  EXPECT_EXIT(start_and_quit(root_), ::testing::ExitedWithCode(0),
              "start=\\{\"ok\":true,\"result\":\\{\"already\":false,\"started\":true\\}\\}\n"
              "quit=\\{\"ok\":true,\"result\":\\{\"ok\":true\\}\\}\n$");
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));
  unsetenv(kQuitRoot);
}

}  // namespace
}  // namespace bm

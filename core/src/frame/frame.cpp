#include "frame/frame.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <vector>

#include "encoding/base64.h"
#include "encoding/utf8.h"
#include "frame/call_reply.h"
#include "frame/default_hooks.h"
#include "instance/service.h"
#include "log/log.h"
#include "runtime/runners.h"
#include "runtime/runtime.h"
#include "runtime/thread_wait.h"
#include "secrets/encrypted_file_store.h"

namespace bm {
namespace {

namespace asio = boost::asio;

// One started instance. Set before it is published and never changed after,
// except `next`, which is published once.
struct Entry {
  std::string name;
  std::shared_ptr<Service> service;
  std::atomic<Entry*> next{nullptr};
};

// The instance registry: entries in start order, never removed (nor freed),
// so a lookup walks the list without a lock. A start holds the mutex for its
// whole run, so starts are serialised; it publishes its entry at the end.
struct Registry {
  std::mutex mutex;
  std::atomic<Entry*> first{nullptr};
  Entry* last = nullptr;  // under the mutex
};

std::atomic<Registry*> g_registry{nullptr};
std::once_flag g_state_once;
std::atomic<uint64_t> g_task_ids{0};

Registry& build_core_state() {
  std::call_once(g_state_once, [] {
    runtime::Runtime::instance();
    g_registry.store(new Registry(), std::memory_order_release);
  });
  return *g_registry.load(std::memory_order_acquire);
}

std::shared_ptr<Service> lookup(const Registry& reg, const std::optional<std::string>& name) {
  for (Entry* e = reg.first.load(std::memory_order_acquire); e != nullptr;
       e = e->next.load(std::memory_order_acquire)) {
    if (!name || e->name == *name) return e->service;
  }
  return nullptr;
}

// Adds an entry at the end; only with the registry's mutex held.
void publish_locked(Registry& reg, std::string name, std::shared_ptr<Service> service) {
  auto* e = new Entry{std::move(name), std::move(service)};
  if (reg.last == nullptr) {
    reg.first.store(e, std::memory_order_release);
  } else {
    reg.last->next.store(e, std::memory_order_release);
  }
  reg.last = e;
}

// Quotes and escapes a failure text for the abnormal-end description.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  out += '"';
  return out;
}

std::string describe_abnormal_end(uint64_t task, std::exception_ptr e) {
  std::string head = "task " + std::to_string(task);
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return head + " failed with message " + quoted(ex.what());
  } catch (...) {
    return head + " failed without a message";
  }
}

// How a task run for a waiting thread ended: its value, or the description
// of an abnormal end.
template <class T>
struct Outcome {
  std::optional<T> value;
  std::string abnormal;
};

// One task run on a runner while the calling thread waits for it, on the
// caller's stack. The task writes the outcome and then releases the caller;
// the caller reads it only after the release, and the release is the job's
// last touch of this object (runtime/thread_wait.h), so the object may leave
// the stack as soon as wait() returns.
template <class T>
class BlockingRun final : public runtime::RunnerJob {
 public:
  BlockingRun(asio::awaitable<T> task, uint64_t task_id)
      : task_(std::move(task)), task_id_(task_id) {}

  asio::awaitable<void> run() override {
    // Completes the wait with "cancelled" if this frame is destroyed before
    // the task reported its end. The task is a local, so its frame goes first.
    struct ReportOnDestroy {
      BlockingRun* job;
      ~ReportOnDestroy() {
        if (job != nullptr) {
          Outcome<T> out;
          out.abnormal = "task " + std::to_string(job->task_id_) + " was cancelled";
          job->complete(std::move(out));
        }
      }
    } guard{this};
    asio::awaitable<T> task = std::move(task_);
    Outcome<T> out;
    try {
      out.value.emplace(co_await std::move(task));
    } catch (...) {
      out.abnormal = describe_abnormal_end(task_id_, std::current_exception());
    }
    std::exchange(guard.job, nullptr)->complete(std::move(out));
  }

  Outcome<T> wait() {
    done_.wait();
    return std::move(out_);
  }

 private:
  void complete(Outcome<T> out) {
    out_ = std::move(out);
    done_.set();
  }

  asio::awaitable<T> task_;
  const uint64_t task_id_;
  Outcome<T> out_;
  runtime::ThreadWait done_;
};

// Runs one awaitable to its end on the runtime and blocks the calling thread.
template <class T>
Outcome<T> run_blocking(asio::awaitable<T> task, uint64_t task_id) {
  BlockingRun<T> job(std::move(task), task_id);
  runtime::run_on_runner(job);
  return job.wait();
}

// A number for the next task, unique in the process. Taken in blocks per
// thread, so that callers on many threads do not all write one counter.
uint64_t next_task_id() {
  constexpr uint64_t kBlock = 1024;
  thread_local uint64_t next = 0;
  thread_local uint64_t end = 0;
  if (next == end) {
    next = g_task_ids.fetch_add(kBlock, std::memory_order_relaxed) + 1;
    end = next + kBlock;
  }
  return next++;
}

asio::awaitable<CommandResult> run_command_task(CommandHandler handler,
                                                std::shared_ptr<Service> service, Request req) {
  co_return co_await handler(std::move(service), std::move(req));
}

}  // namespace

std::optional<std::string_view> c_text(const char* text) {
  if (text == nullptr) return std::nullopt;
  std::string_view s(text);
  if (!is_utf8(s)) return std::nullopt;
  return s;
}

std::shared_ptr<Service> find_core(const std::optional<std::string>& name) {
  Registry* reg = g_registry.load(std::memory_order_acquire);
  if (reg == nullptr) return nullptr;
  return lookup(*reg, name);
}

std::shared_ptr<Service> find_core_waiting(const std::optional<std::string>& name) {
  Registry* reg = g_registry.load(std::memory_order_acquire);
  if (reg == nullptr) return nullptr;
  if (auto found = lookup(*reg, name)) return found;
  // A start holds the mutex for its whole run: taking it waits for the start
  // in progress, however long that start itself may take.
  std::lock_guard g(reg->mutex);
  return lookup(*reg, name);
}

bool valid_instance_name(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos && name.front() != '.' &&
         name.find("..") == std::string_view::npos;
}

char* call_instance(const char* request_text, CommandHandler handler) {
  auto text = c_text(request_text);
  if (!text) return error_reply("bm_call: пустой запрос");
  if (runtime::Runtime::on_runtime_thread()) {
    // Waiting for the runtime from one of its own threads would deadlock it.
    return error_reply("bm_call: вызов из потока ядра недопустим");
  }

  Request req;
  json::Error err;
  if (!read_request(*text, req, err)) {
    return error_reply("запрос не разобрался: " + err.describe());
  }

  std::optional<std::string> name;
  auto& args = req.args.get_ref<nlohmann::json::object_t&>();
  if (auto it = args.find("instance"); it != args.end()) {
    if (it->second.is_string()) name = it->second.get<std::string>();
    args.erase(it);
  }

  std::shared_ptr<Service> service = find_core_waiting(name);
  if (!service) {
    if (name) return error_reply("ядро инстанса " + *name + " не запущено: сначала bm_start");
    return error_reply("ядро не запущено: сначала bm_start");
  }

  std::string cmd = req.cmd;
  auto started = std::chrono::steady_clock::now();
  uint64_t task_id = next_task_id();
  auto outcome =
      run_blocking(run_command_task(handler, std::move(service), std::move(req)), task_id);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  started)
                .count();

  CommandResult result = CoreError::message("команда прервана: " + outcome.abnormal);
  if (outcome.value) result = std::move(*outcome.value);

  if (result.ok()) {
    log::info("bm_core_ffi", "команда выполнена", {{"cmd", cmd}, {"ms", std::to_string(ms)}});
    return reply_to_c_string(CallReply::success(std::move(result).value()));
  }
  const CoreError& e = result.error();
  log::warn("bm_core_ffi", "команда с ошибкой: " + e.user_message(),
            {{"cmd", cmd}, {"ms", std::to_string(ms)}});
  return reply_to_c_string(reply_of(e).serialize());
}

char* start_instance(const char* root_c, const char* instance_c, const char* key_c, bool light,
                     ServiceHooks hooks) {
  auto root = c_text(root_c);
  auto instance = c_text(instance_c);
  auto key = c_text(key_c);
  if (!root || !instance || !key) return error_reply("bm_start: нужны root, instance и master_key");

  static const std::string kAlready =
      CallReply::success(nlohmann::json{{"already", true}, {"started", false}}).serialize();
  std::string name(*instance);
  if (find_core(name)) return reply_to_c_string(kAlready);

  auto key_bytes = base64_decode_strict(*key);
  if (!key_bytes || key_bytes->size() != 32) {
    return error_reply("bm_start: мастер-ключ должен быть 32 байта в base64");
  }
  if (!valid_instance_name(name)) return error_reply("bm_start: недопустимое имя инстанса " + name);
  if (runtime::Runtime::on_runtime_thread()) {
    return error_reply("bm_start: вызов из потока ядра недопустим");
  }

  Registry& reg = build_core_state();
  std::filesystem::path data_dir = std::filesystem::path(std::string(*root)) / name;
  log::install();
  // The instance's secrets store; making it reads nothing from disk. The key
  // lives on only inside the store.
  secrets::Key master{};
  std::copy(key_bytes->begin(), key_bytes->end(), master.begin());
  OPENSSL_cleanse(key_bytes->data(), key_bytes->size());
  std::shared_ptr<SecretStore> secrets =
      std::make_shared<EncryptedFileSecretStore>(data_dir / "secrets.bin", master);
  OPENSSL_cleanse(master.data(), master.size());

  std::unique_lock g(reg.mutex);
  if (lookup(reg, name)) return reply_to_c_string(kAlready);

  auto start = light ? Service::start_light(name, data_dir, std::move(secrets), std::move(hooks))
                     : Service::start(name, data_dir, std::move(secrets), false, std::move(hooks));
  auto outcome = run_blocking(std::move(start), next_task_id());
  if (!outcome.value) {
    // The start ended abnormally; the registry stays usable and a later start
    // tries again.
    return error_reply("bm_start: " + outcome.abnormal);
  }
  auto& result = *outcome.value;
  if (!result) return error_reply("bm_start: " + result.error().display());
  publish_locked(reg, name, std::move(result).value());
  g.unlock();
  return reply_to_c_string(
      CallReply::success(nlohmann::json{{"already", false}, {"started", true}}).serialize());
}

}  // namespace bm

#pragma once

#include <QObject>
#include <coroutine>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "base/result.h"
#include "core/reply_port.h"

namespace brimsel {

// Awaitable that runs `work` on a new thread of its own and resumes the
// awaiting coroutine on the thread that awaited it (the UI thread), through a
// queued signal of a ReplyPort living there. One thread per call, never a pool:
// a call that never returns keeps only its own thread.
//
// The worker and the awaiter share one slot; the awaiter's destructor detaches
// the port under the slot's lock, so a worker that outlives its coroutine
// writes only into the shared slot.
template <typename T>
class OnWorker {
 public:
  explicit OnWorker(std::function<Result<T>()> work) : work_(std::move(work)) {}
  OnWorker(const OnWorker&) = delete;
  OnWorker& operator=(const OnWorker&) = delete;
  OnWorker(OnWorker&& other) noexcept = default;
  ~OnWorker() {
    if (slot_) {
      std::lock_guard lock(slot_->mutex);
      slot_->port = nullptr;
    }
  }

  bool await_ready() const noexcept { return false; }

  bool await_suspend(std::coroutine_handle<> awaiting) {
    slot_ = std::make_shared<Slot>();
    port_.reset(new ReplyPort);
    slot_->port = port_.get();
    QObject::connect(
        port_.get(), &ReplyPort::arrived, port_.get(), [awaiting] { awaiting.resume(); },
        Qt::QueuedConnection);
    try {
      std::thread([slot = slot_, work = std::move(work_)] {
        Result<T> result = work();
        std::lock_guard lock(slot->mutex);
        slot->value.emplace(std::move(result));
        if (slot->port) emit slot->port->arrived();
      }).detach();
    } catch (const std::system_error& e) {
      slot_->value.emplace(
          AppError{ErrorKind::kWorker, QStringLiteral("поток не запустился: ") + e.what(), {}, {}});
      return false;  // resume at once with the failure
    }
    return true;
  }

  Result<T> await_resume() {
    std::lock_guard lock(slot_->mutex);
    return std::move(*slot_->value);
  }

 private:
  struct Slot {
    std::mutex mutex;
    std::optional<Result<T>> value;
    ReplyPort* port = nullptr;
  };
  std::function<Result<T>()> work_;
  std::shared_ptr<Slot> slot_;
  // The port is resumed from inside its own signal, so it is deleted later,
  // never while that delivery is still on the stack.
  struct LaterDeleter {
    void operator()(ReplyPort* port) const { port->deleteLater(); }
  };
  std::unique_ptr<ReplyPort, LaterDeleter> port_;
};

}  // namespace brimsel

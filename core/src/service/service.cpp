#include "service/service.h"

#include "runtime/runtime.h"
#include "service/data_dir.h"

namespace bm {

boost::asio::awaitable<Result<std::shared_ptr<Service>>> Service::start(
    std::string instance, std::filesystem::path data_dir, std::optional<std::string> extra,
    bool mount_allowed) {
  Params params{std::move(instance), std::move(data_dir), std::move(extra), mount_allowed, false};
  co_return co_await open(std::move(params));
}

boost::asio::awaitable<Result<std::shared_ptr<Service>>> Service::start_light(
    std::string instance, std::filesystem::path data_dir, std::optional<std::string> extra) {
  Params params{std::move(instance), std::move(data_dir), std::move(extra), false, true};
  co_return co_await open(std::move(params));
}

boost::asio::awaitable<Result<std::shared_ptr<Service>>> Service::open(Params params) {
  // The data folders are made off the worker threads: file-system calls block.
  auto make_dirs = [dir = params.data_dir] { return create_data_dirs(dir); };
  Status dirs = co_await runtime::spawn_blocking(std::move(make_dirs));
  if (!dirs) co_return std::move(dirs).error();
  co_return std::make_shared<Service>(std::move(params));
}

boost::asio::awaitable<void> journal_push(Service& service, std::string_view kind,
                                          std::string text) {
  co_await service.journal().push(kind, std::move(text));
}

}  // namespace bm

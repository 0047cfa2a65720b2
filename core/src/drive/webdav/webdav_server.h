#pragma once

// The running local WebDAV server of an instance: plain HTTP/1.1 on
// 127.0.0.1, every request through the gate (dav_gate.h) and then the
// handler over the drive's file system. Dropping the server closes its
// listener and every connection it holds; requests in flight end with their
// connection.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "drive/fs/bm_fs.h"
#include "drive/webdav/dav_auth.h"
#include "error/result.h"

namespace bm {
class SecretStore;
}

namespace bm::drive {

// The secret that holds the drive's password.
inline constexpr std::string_view kWebdavPasswordSecret = "webdav-password";

class WebdavServer {
 public:
  struct State;

  // 1. The password: the stored secret when it is 32 bytes or longer, else
  //    24 random bytes as unpadded URL-safe base64 (32 characters), stored;
  //    a store failure ends the start.
  // 2. The prefix from the volume name (dav_prefix; its error ends the start).
  // 3. The temporary files of unfinished writes ("put-*.part" in the
  //    drive's tmp folder) are removed (sweep_put_leftovers); this is the
  //    drive's start, before any write of it can run.
  // 4. The gate's state with a fresh nonce secret, the handler over `fs`.
  // 5. A listener on 127.0.0.1:`port` (0: the system picks); Io on failure.
  // 6. The accept loop spawned on the runtime; "WebDAV-сервер запущен" url=…
  static boost::asio::awaitable<Result<std::unique_ptr<WebdavServer>>> start(
      SecretStore& secrets, std::string_view volume_name, BmFs fs, uint16_t port = 0,
      DavClocks clocks = {});

  ~WebdavServer();
  WebdavServer(const WebdavServer&) = delete;
  WebdavServer& operator=(const WebdavServer&) = delete;

  // "http://127.0.0.1:{port}{prefix}/"
  const std::string& url() const { return url_; }
  std::string_view user() const { return kDavUser; }
  const std::string& password() const { return password_; }
  uint16_t port() const { return port_; }
  const std::string& prefix() const { return prefix_; }

 private:
  WebdavServer() = default;

  std::shared_ptr<State> state_;
  std::string url_;
  std::string password_;
  std::string prefix_;
  uint16_t port_ = 0;
};

}  // namespace bm::drive

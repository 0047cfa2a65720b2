#pragma once

// The WebDAV methods over the drive's file system: a pure handler from one
// request to one answer, beside the connection and the listener, so that it
// is tested without sockets. Requests reach it only after the gate
// (dav_gate.h) let them through.
//
// Paths arrive as sent (percent-encoded, with the drive prefix); the handler
// strips the prefix, decodes the rest once and hands the file system the
// decoded path. Answers carry hrefs encoded again, one segment at a time.
// Locks are answered but not kept: a lock token is derived from the path it
// locks, so that the If header of a write recognises the tokens handed out
// for its resource (or a folder above it) and refuses any other. Writes
// honour their conditions (If-Match, If-None-Match, If-Unmodified-Since, If)
// with 412. Properties clients set of their own ("dead" ones) are kept in
// memory while the drive runs (dav_props.h); the file times are accepted and
// not kept (the server keeps its own), the other live properties refused.

#include <array>
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "drive/fs/bm_fs.h"
#include "drive/fs/pending_writes.h"
#include "drive/fs/put_spool.h"
#include "drive/fs/readers.h"
#include "drive/webdav/dav_props.h"

namespace bm::drive {

using DavHeaders = std::vector<std::pair<std::string, std::string>>;

struct DavRequest {
  std::string method;
  std::string target;  // as received: path and query, percent-encoded
  DavHeaders headers;
  std::string body;
  // A PUT's body, spooled to a temporary file as it arrived (the body text
  // is then empty); a PUT without one writes `body`.
  std::unique_ptr<PutSpool> spool;
  // A PUT's registration, made when its head arrived (pending_writes.h).
  std::unique_ptr<WriteClaim> claim;

  // The first header of that name, in any letter case.
  std::optional<std::string_view> header(std::string_view name) const;
};

struct DavResponse {
  int status = 200;
  DavHeaders headers;
  std::string body;
  // A file's content to stream after the headers: `length` bytes from the
  // reader's position (the body text is then empty).
  std::unique_ptr<DavReader> reader;
  uint64_t length = 0;
};

class DavHandler {
 public:
  // `prefix`: the encoded path prefix of the drive (dav_prefix). `port`: the
  // server's own port, the only one a Destination address may name (0: any
  // port of 127.0.0.1 or localhost).
  DavHandler(BmFs fs, std::string prefix, uint16_t port = 0);
  // Set once the listener is bound, before the first request.
  void set_port(uint16_t port) { port_ = port; }

  boost::asio::awaitable<DavResponse> handle(DavRequest request) const;

  const BmFs& fs() const { return fs_; }
  const std::string& prefix() const { return prefix_; }

 private:
  boost::asio::awaitable<DavResponse> propfind(const DavRequest& r, std::string path) const;
  boost::asio::awaitable<DavResponse> get(const DavRequest& r, std::string path, bool head) const;
  // The conditions of a write on `path`: 0 when they hold, else the status
  // to answer (412, or 400 for a header that does not read). `guarded` is
  // set when they hold because of the resource's entity tag, which the
  // write then passes on to the server.
  boost::asio::awaitable<int> conditions(const DavRequest& r, const std::string& path,
                                         bool& guarded) const;

  BmFs fs_;
  std::string prefix_;
  uint16_t port_ = 0;
  // Drawn at start: the key of the lock tokens.
  std::array<uint8_t, 16> lock_secret_{};
  std::shared_ptr<DeadProps> props_ = std::make_shared<DeadProps>();
};

// The most properties one PROPFIND may name; more answer 400.
inline constexpr size_t kMaxPropfindProps = 500;

// 400 for a decoded drive path that no name can be: bytes that are not
// UTF-8, a "." or ".." segment (they would name another entry), a NUL byte,
// or a segment over 255 bytes in NFC (the form the server gets); else 0.
int path_status(std::string_view decoded);

// The path part of a Destination header: its own, when it is a path; the
// path after the authority of an absolute "http" address naming 127.0.0.1 or
// localhost with `port` (0: any port); nothing for another scheme or
// authority.
std::optional<std::string_view> destination_path(std::string_view destination, uint16_t port);

// The decoded drive path of a request target below `prefix`, "/" for the
// drive root; nothing when the target is not below the prefix.
std::optional<std::string> drive_path_of(std::string_view target, std::string_view prefix);

// The href of a drive path: the prefix, then each component encoded as one
// path segment, a final "/" for folders.
std::string href_of(std::string_view prefix, const std::vector<std::string>& components,
                    bool folder);

// A single "bytes=" range against a length: (first, last inclusive), or
// nothing when the header is not one satisfiable range. `satisfiable` is
// cleared when the range lies past the end.
std::optional<std::pair<uint64_t, uint64_t>> parse_range(std::string_view value, uint64_t length,
                                                         bool& satisfiable);

}  // namespace bm::drive

#pragma once

// Puts one local file on the server as a resumable block upload: opens the
// upload (POST uploads), reads the file once in the server's block size while
// hashing it, hands every block the server does not already hold to a block
// transfer of its own (at most the server's `parallel` at once), and
// completes the upload with the content's SHA-256.
//
// The client upload key names the upload: the server lists in `received`
// what it already holds for that key, and those blocks are read (for the
// hash) but not sent again. Nothing is kept on the device between calls.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "api/node.h"
#include "api/transfer.h"
#include "client/api_client.h"
#include "crypto/stream_cipher.h"
#include "error/result.h"
#include "json/time.h"
#include "upload/pauses.h"

namespace bm::upload {

// Where the file goes; the call only reads it.
struct UploadTarget {
  std::optional<std::string> parent_id;  // the folder of a new file
  std::optional<std::string> name;       // absent: the path's last component
  std::optional<std::string> node_id;    // an existing file that gets a new version
  std::optional<std::string> if_match;   // sent as If-Match with POST uploads
  std::optional<api::OnConflict> on_conflict;
  // When cancelled, the upload ends at once: the block transfers in flight
  // end, nothing more is sent and no completion is asked for, so the session
  // stays on the server and the next upload under the same key resumes it.
  std::shared_ptr<const runtime::Cancellation> cancel;
};

// The result of a finished upload.
struct UploadOutcome {
  api::Node node;  // what the completion answered
  std::string upload_id;
  std::string sha256;         // of the bytes read, 64 lowercase hex digits
  uint64_t sent_bytes = 0;    // lengths the block transfers of this call returned
  uint64_t reused_bytes = 0;  // lengths of blocks the server already held
  uint32_t blocks_sent = 0;   // block transfers this call started
};

// How long the completion is retried while the server answers 503, the
// pause without retry_after_s and the bounds of a pause.
inline constexpr std::chrono::seconds kCompleteDeadline{120};
inline constexpr uint64_t kCompleteDefaultWaitS = 5;
inline constexpr uint64_t kCompleteMaxWaitS = 30;
inline constexpr std::chrono::seconds kCompleteTimeout{600};

// The body of POST uploads: parent_id, name, node_id, size, modified_at
// (RFC 3339 UTC with "+00:00"), client_upload_key and on_conflict; an
// optional key without a value is left out.
nlohmann::json upload_request_body(const UploadTarget& target, const std::filesystem::path& path,
                                   uint64_t size, std::optional<Timestamp> modified_at,
                                   const std::string& client_upload_key);

// Uploads the regular file at `path` (symbolic links followed). Failures:
// Message "путь содержит нулевой байт" before anything is read or sent; Io
// naming the path when the path cannot be examined, the file cannot be opened, or a read
// fails or comes up short; Message "{path} — не файл"; the open request's
// error unchanged, Network when its answer cannot be read, Contract when it
// is not an Upload; the first block transfer that gives up (the others are
// cancelled and no completion is sent); a Message for a transfer that ended
// abnormally; the message "{path}: файл изменился во время отправки" when
// the file's size, modification time or change time moved while it was read
// (nothing is completed); the completion's error. A 503 from the completion is retried
// for 120 s after the blocks, each pause the server's retry_after_s (5 when
// absent) held within 1 to 30 s.
boost::asio::awaitable<Result<UploadOutcome>> upload_file(std::shared_ptr<client::ApiClient> client,
                                                          std::filesystem::path path,
                                                          std::string client_upload_key,
                                                          UploadTarget target,
                                                          Pauses pauses = Pauses::real());

class Source;

// A local file examined, opened and, when small, read whole and hashed: what
// the upload reads from. Made by prepare_upload on the blocking pool, so that
// a caller that has its own blocking step for the file does all of it there.
class PreparedFile {
 public:
  PreparedFile(std::shared_ptr<Source> source, uint64_t size, std::optional<Timestamp> modified_at)
      : source_(std::move(source)), size_(size), modified_at_(modified_at) {}
  const std::shared_ptr<Source>& source() const { return source_; }
  uint64_t size() const { return size_; }
  const std::optional<Timestamp>& modified_at() const { return modified_at_; }

 private:
  std::shared_ptr<Source> source_;
  uint64_t size_ = 0;
  std::optional<Timestamp> modified_at_;
};

// Examines the file through `fd` (owned by the call from then on and closed
// with the prepared file; -1 opens `path`) and reads it when it is small.
// Blocks on the file: call it on the blocking pool. `path` only names the
// file in texts unless `fd` is -1. A file whose bytes rest sealed with
// `sealed` (at their offsets) is opened as it is read, so the server gets
// the bytes in the clear. Failures: those of upload_file before anything is
// sent.
Result<PreparedFile> prepare_upload(int fd, const std::filesystem::path& path,
                                    std::shared_ptr<const crypto::StreamCipher> sealed = nullptr);

// The whole content of a file already in memory (a small write), taken over
// and hashed at once, with `modified_at` as its time: nothing is read from
// the disk, so no blocking step is needed. Failure: Io when SHA-256 is not
// available.
Result<PreparedFile> prepare_bytes(transport::Bytes bytes, std::optional<Timestamp> modified_at);

// Uploads a prepared file as upload_file does; the descriptor was opened by
// the caller, so a link swapped in on its way afterwards redirects nothing.
boost::asio::awaitable<Result<UploadOutcome>> upload_prepared(
    std::shared_ptr<client::ApiClient> client, PreparedFile file, std::filesystem::path path,
    std::string client_upload_key, UploadTarget target, Pauses pauses = Pauses::real());

}  // namespace bm::upload

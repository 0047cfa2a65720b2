#pragma once

// The drive's writes between the head of their request and the end of their
// upload, by drive path. A file being written is still missing on the
// server: while its body arrives, reads of that path wait for it (a file
// manager looks a file up the moment it closed it, before the write is
// answered); once the body is whole and it is a new file, reads, listings
// and metadata serve those very bytes until the upload lands. Deletions,
// moves and copies of the path wait until the write ended, so that they act
// on what the server then holds.
//
// Every operation may be called from any task; the registry's mutex is held
// for a lookup or a change only, never across a wait.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "drive/fs/put_spool.h"
#include "error/core_error.h"
#include "json/time.h"
#include "runtime/stop_event.h"

namespace bm::drive {

// The content of a new file whose upload runs: its spool, or its bytes in
// memory (a small write).
struct PendingBody {
  std::shared_ptr<const PutSpool> spool;
  std::shared_ptr<const std::string> bytes;
  uint64_t size = 0;
  Timestamp modified;
};

class PendingWrite {
 public:
  enum class Stage {
    Receiving,  // the body is on its way
    Deciding,   // the body is whole; new file or new version is not known yet
    NewFile,    // a new file's body is whole, its upload runs
    Replacing,  // a new version of a file the server has; reads go there
    Ended,      // answered: landed or failed
  };

  Stage stage() const;
  // The body while the stage is NewFile.
  std::optional<PendingBody> new_file() const;

  // The body is whole; then what it is: a new file's (served until the
  // write ends) or a new version's (not served).
  void received();
  void new_file_uploading(PendingBody body);
  void replacing();

  // While the write itself looks at the path (its conditions), reads of it
  // do not wait for it.
  void let_reads_through(bool through);

  // Waits at most `bound` until it is known what the body is (or the write
  // ended, or lets reads through); gives the stage then.
  boost::asio::awaitable<Stage> wait_decided(std::chrono::milliseconds bound) const;
  // Waits at most `bound` until the write ended; whether it did.
  boost::asio::awaitable<bool> wait_ended(std::chrono::milliseconds bound) const;

 private:
  friend class PendingWrites;
  void end();
  // Raised at every change of stage.
  boost::asio::awaitable<bool> wait_for(bool (*done)(Stage, bool),
                                        std::chrono::milliseconds bound) const;

  mutable std::mutex m_;
  Stage stage_ = Stage::Receiving;
  bool reads_through_ = false;
  std::optional<PendingBody> body_;
  mutable runtime::StopEvent changed_;
};

class PendingWrites {
 public:
  // Registers a write of the path (NFC components), which from now on
  // answers for it (a later write of the same path takes over).
  std::shared_ptr<PendingWrite> begin(const std::vector<std::string>& components);
  // Ends the write and takes it out when it still answers for its path.
  void end(const std::shared_ptr<PendingWrite>& write);
  // The write answering for the path, if any.
  std::shared_ptr<PendingWrite> find(const std::vector<std::string>& components) const;
  // The new files uploading directly inside the folder, by name.
  std::vector<std::pair<std::string, PendingBody>> new_files_in(
      const std::vector<std::string>& folder) const;

 private:
  struct Entry {
    std::shared_ptr<PendingWrite> write;
    std::vector<std::string> components;
  };
  mutable std::mutex m_;
  std::map<std::string, Entry, std::less<>> by_path_;
};

// A write's registration, ended when dropped: the request that holds it
// answered (or broke off) by then.
class WriteClaim {
 public:
  WriteClaim(std::shared_ptr<PendingWrites> registry, std::shared_ptr<PendingWrite> write)
      : registry_(std::move(registry)), write_(std::move(write)) {}
  ~WriteClaim() {
    if (registry_) registry_->end(write_);
  }
  WriteClaim(const WriteClaim&) = delete;
  WriteClaim& operator=(const WriteClaim&) = delete;

  PendingWrite& write() const { return *write_; }

 private:
  std::shared_ptr<PendingWrites> registry_;
  std::shared_ptr<PendingWrite> write_;
};

class BmFs;

// The body of the new file a write is storing at the path, for a read that
// `missing` (the path's resolution) told the server lacks it: waits while
// the body still arrives (kReadWaitsForBody at most). None when `missing` is
// not a not-found error or no new file is being written there.
boost::asio::awaitable<std::optional<PendingBody>> pending_new_file(
    const BmFs& fs, const std::vector<std::string>& components, const CoreError& missing);

// Waits (kChangeWaitsForWrite at most) until no write of the path runs, so
// that a deletion, move or copy acts on what the server then holds; false
// when one still runs.
boost::asio::awaitable<bool> wait_for_writes(const BmFs& fs,
                                             const std::vector<std::string>& components);

// How long reads wait for a body that is arriving, and changes for a write
// to end, at most; then they go on with what the server holds.
inline constexpr std::chrono::milliseconds kReadWaitsForBody{10000};
inline constexpr std::chrono::milliseconds kChangeWaitsForWrite{120000};

}  // namespace bm::drive

#pragma once

// The drive's changes: new folders, written files, deletions, moves and
// copies, each one REST request on the server (junk names stay in the
// shadow store). Every change is refused (forbidden) while the policy does
// not allow writing, above the storage level and inside the virtual folders;
// a new name the policy blocks is refused as well. A folder whose content
// changed has its cached listing dropped.

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "drive/fs/bm_fs.h"
#include "drive/fs/fs_result.h"
#include "drive/fs/pending_writes.h"
#include "drive/fs/put_spool.h"

namespace bm::drive {

// What a successful change did, as the WebDAV answer reports it.
enum class Change { Created, Replaced, Done };

// MKCOL: a new folder (exists when the name is taken).
boost::asio::awaitable<FsResult<Change>> make_folder(const BmFs& fs, std::string_view path);

// PUT of a whole file. A new name without content waits as an empty
// placeholder in the shadow store and is sent after 5 s unless a real write
// claimed it first; content goes to the server as a new file or as a new
// version of the file of that name (whose cached content is dropped). The
// body goes to the upload from memory, with no file of its own. A write of
// any size is taken: the content cache's limit bounds only what the cache
// keeps, and only the server may refuse a size. `guarded`: the client made the write
// conditional on the file's entity tag, which then goes to the server with
// the upload (If-Match), so that a file changed there since is not
// overwritten (Exists).
// `claim`: the write's registration, made when its request head arrived
// (made here when absent); it answers for the path until the write ends, a
// new file's bytes serving its reads while the upload runs.
boost::asio::awaitable<FsResult<Change>> write_file(const BmFs& fs, std::string_view path,
                                                    std::string body, bool guarded = false,
                                                    std::unique_ptr<WriteClaim> claim = nullptr);
// The same for a body that arrived into a spool (synced already); the
// spool's file goes to the upload as it is and is removed with the spool.
boost::asio::awaitable<FsResult<Change>> write_spooled(const BmFs& fs, std::string_view path,
                                                       std::unique_ptr<PutSpool> spool,
                                                       bool guarded = false,
                                                       std::unique_ptr<WriteClaim> claim = nullptr);

// DELETE, decided before anything below is touched: the root, a storage
// folder and the virtual folders are refused at once; a file or a whole
// folder goes to the server as one deletion of its node, with its entity
// tag as If-Match when `guarded` (as for write_file). A path being written
// is deleted once its write ended (GeneralFailure when it runs on past
// kChangeWaitsForWrite); so is a move or copy from or to it.
boost::asio::awaitable<FsResult<Change>> remove_path(const BmFs& fs, std::string_view path,
                                                     bool guarded = false);

// MOVE or COPY to another drive path; `overwrite` false refuses (exists) an
// existing destination. An existing destination that is overwritten keeps
// its place until the new entry stands there: it is renamed aside first,
// renamed back when the move or copy fails, and deleted only after it
// succeeded. The same path is forbidden, and so is a move into another
// storage (a copy may go there). A junk-named file (or junk folder) moved or
// copied to an ordinary name goes to the server through the ordinary write;
// a move between two junk names succeeds also when the source is gone.
// `folder_alone` (a copy of Depth 0): a folder is copied without its
// members, as a new empty folder.
boost::asio::awaitable<FsResult<Change>> move_or_copy(const BmFs& fs, std::string_view from,
                                                      std::string_view to, bool overwrite,
                                                      bool copy, bool folder_alone = false);

// Removes the temporary files a failed write left in the drive's tmp folder
// ("put-*.part"); WebdavServer::start runs it when the drive starts. Gives
// how many went. Blocks on the disk.
size_t sweep_put_leftovers(const BmFs& fs);

}  // namespace bm::drive

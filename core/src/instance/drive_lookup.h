#pragma once

// Which server node a local path shows: a path inside a sync folder of the
// instance, or inside the mounted drive (its GVFS folder, its dav address or
// the mount-point link).

#include <boost/asio/awaitable.hpp>
#include <string>
#include <vector>

#include "api/node.h"
#include "error/result.h"

namespace bm {

class Service;
namespace client {
class ApiClient;
}

// The node that `components` name below the folder `folder_id`: the folder's
// node (GET nodes/{id}), then per component every child of the current node
// (all pages, no cache) and the first whose name matches (names_match, the
// server's name first). "«{component}» нет на сервере: …" (not_on_server)
// when none does; server errors pass unchanged.
boost::asio::awaitable<Result<api::Node>> resolve_node_by_path(client::ApiClient& client,
                                                               std::string folder_id,
                                                               std::vector<std::string> components);

// The node behind `path`. The sync pairs are tried first, in settings order:
// the first whose local folder holds the path decides (its storage's client,
// resolve_node_by_path from its server folder). Then the drive, when one
// runs: the folder where this process's mount shows and the mount point, in
// this order; a storage's folder gives its root node, a file or folder or a
// search hit its node, the drive's own virtual folders nothing. No answer at
// all: not_on_disk_error with the path as given. Settings and slots are held
// only for copies, never while the server is asked.
boost::asio::awaitable<Result<api::Node>> node_by_path(Service& service, std::string path);

}  // namespace bm

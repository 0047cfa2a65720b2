// The local WebDAV drive over a devserver, for bench/compare_webdav.sh: not
// a Google Benchmark but a server that the script's clients (curl, wrk)
// measure from outside. It seeds one storage "Мои файлы" with big.bin
// (64 MiB) and the folder wide (10,000 files), and a second storage "Bench"
// with the folder five (5,000 files); opens a content cache in a temporary
// folder; starts the drive's WebDAV server with the volume name "Brimsel";
// prints one line "url password" and a second one "api_base token folder_id"
// (the devserver's API, the signed-in client's access token and the id of
// Bench/five, for the devserver's own upload loop) and serves until its
// standard input ends.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "cache/content_cache.h"
#include "core/support/client_fixture.h"
#include "core/support/live_client.h"
#include "core/support/run.h"
#include "core/support/temp_dir.h"
#include "crypto/random.h"
#include "drive/fs/bm_fs.h"
#include "drive/webdav/webdav_server.h"
#include "policy/policy_store.h"

int main() {
  using namespace bm;
#ifdef BM_SOURCE_DIR_DEFAULT
  setenv("BM_SOURCE_DIR", BM_SOURCE_DIR_DEFAULT, 0);
#endif
  nlohmann::json scenario = {
      {"storages",
       {{{"title", "Мои файлы"},
         {"files", {{"big.bin", {{"size", 64 * 1024 * 1024}}}}},
         {"children", {{"path", "wide"}, {"count", 10000}, {"kind", "file"}}}},
        {{"title", "Bench"},
         {"children", {{"path", "five"}, {"count", 5000}, {"kind", "file"}}}}}}};
  bm::test::LiveClient live(scenario);
  if (!live.ok()) {
    std::cerr << "devserver: " << live.error() << "\n";
    return 1;
  }
  bm::test::TempDir cache_dir;
  bm::test::TempDir tmp_dir;
  std::vector<uint8_t> key(32);
  if (!crypto::fill_random(key)) return 1;
  auto cache = cache::ContentCache::open(cache_dir.path(), cache::ContentKey::prepare(key), false,
                                         0, 1ull << 30);
  if (!cache) {
    std::cerr << cache.error().display() << "\n";
    return 1;
  }
  auto fs = drive::BmFs::create(live.shared_client(), *cache, std::make_shared<PolicyStore>(),
                                tmp_dir.path());
  bm::test::MemorySecretStore secrets;
  auto server = bm::test::run(drive::WebdavServer::start(secrets, "Brimsel", fs));
  if (!server) {
    std::cerr << server.error().display() << "\n";
    return 1;
  }
  std::cout << (*server)->url() << " " << (*server)->password() << "\n"
            << live.server().http_url() << "/api/client/v1 "
            << bm::test::access_token(live.client()) << " " << live.node_id("Bench:five")
            << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}

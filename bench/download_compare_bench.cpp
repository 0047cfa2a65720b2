// A verified download side by side with its anchor, `curl -o f && openssl
// dgst -sha256 f`, from a local nginx serving the file (with the x-bm-sha256
// header the server sends) and from the devserver. Each round runs ours and
// the anchor once, alternating which goes first; the figures are the minimum
// and the median of the rounds and the ratio anchor / ours (above 1: ours is
// faster). Both sides flush the file to the disk before it counts as
// written. The devserver's figures are taken twice: through the client, and
// as the app asks for a download, the command download_file through bm_call
// on a started instance.
//
// Environment: BM_DOWNLOAD_BYTES (64 MiB by default; bench/compare_download.sh
// asks for 1 GiB), BM_DOWNLOAD_ROUNDS (5), BM_DOWNLOAD_DIR (the folder of the
// downloaded files; the system's temporary folder by default).

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "client/api_client.h"
#include "core/support/child_process.h"
#include "core/support/client_fixture.h"
#include "core/support/files.h"
#include "core/support/instance_fixture.h"
#include "core/support/live_client.h"
#include "core/support/run.h"
#include "core/support/static_nginx.h"
#include "core/support/temp_dir.h"
#include "core/support/test_ca.h"
#include "crypto/checksum.h"
#include "download/verified_download.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

uint64_t env_number(const char* name, uint64_t fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::strtoull(v, nullptr, 10) : fallback;
}

// The devserver's {"size": N} content: byte i is i % 251.
void write_pattern(const fs::path& path, uint64_t size) {
  std::vector<char> block(251 * 4096);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i % 251);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (uint64_t left = size; left > 0;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
    out.write(block.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
}

std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct Figures {
  std::vector<double> ours;
  std::vector<double> anchor;
};

double seconds_of(const std::function<bool()>& run) {
  auto start = Clock::now();
  if (!run()) {
    std::fprintf(stderr, "a run failed\n");
    std::exit(1);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The first three fields of /proc/loadavg.
std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

void report(const char* server, uint64_t size, const Figures& f) {
  double ours_min = *std::min_element(f.ours.begin(), f.ours.end());
  double anchor_min = *std::min_element(f.anchor.begin(), f.anchor.end());
  double ours_med = median(f.ours);
  double anchor_med = median(f.anchor);
  double mib = static_cast<double>(size) / 1048576.0;
  std::printf("%-10s ours    min %7.3f s  median %7.3f s  (%.0f MiB/s)\n", server, ours_min,
              ours_med, mib / ours_med);
  std::printf("%-10s anchor  min %7.3f s  median %7.3f s  (%.0f MiB/s)\n", server, anchor_min,
              anchor_med, mib / anchor_med);
  std::printf("%-10s ratio anchor/ours: min %.2f  median %.2f  (load average %s)\n", server,
              anchor_min / ours_min, anchor_med / ours_med, load_average().c_str());
}

// Runs ours (which downloads into the file it is given) and the anchor, curl
// of `content_url` into a file, that file flushed to the disk as ours flushes
// its own, and its SHA-256, alternating which goes first.
Figures compare_runs(const std::function<bool(const fs::path&)>& ours_into,
                     const std::string& content_url, const std::string& auth_header,
                     const fs::path& out_dir, int rounds) {
  Figures f;
  const fs::path ours_file = out_dir / "ours.bin";
  const fs::path anchor_file = out_dir / "anchor.bin";
  auto ours = [&] {
    fs::remove(ours_file);
    return ours_into(ours_file);
  };
  const std::string curl = "curl -sS --noproxy '*' -o " + shell_quote(anchor_file.string()) +
                           (auth_header.empty() ? "" : " -H " + shell_quote(auth_header)) + " " +
                           shell_quote(content_url) + " && sync " +
                           shell_quote(anchor_file.string()) + " && openssl dgst -sha256 " +
                           shell_quote(anchor_file.string()) + " >/dev/null";
  auto anchor = [&] {
    fs::remove(anchor_file);
    return std::system(curl.c_str()) == 0;
  };
  for (int r = 0; r < rounds; ++r) {
    if (r % 2 == 0) {
      f.ours.push_back(seconds_of(ours));
      f.anchor.push_back(seconds_of(anchor));
    } else {
      f.anchor.push_back(seconds_of(anchor));
      f.ours.push_back(seconds_of(ours));
    }
  }
  fs::remove(ours_file);
  fs::remove(anchor_file);
  return f;
}

// Ours is download_verified on the client.
Figures compare(std::shared_ptr<bm::client::ApiClient> client, const std::string& id,
                const std::string& content_url, const std::string& auth_header,
                const fs::path& out_dir, int rounds) {
  auto ours = [&](const fs::path& file) {
    auto done = bm::test::run(bm::download::download_verified(client, id, std::nullopt, file));
    if (!done) std::fprintf(stderr, "ours: %s\n", done.error().display().c_str());
    return done.ok() && done->verified == bm::download::Verification::Sha256;
  };
  return compare_runs(ours, content_url, auth_header, out_dir, rounds);
}

// Ours is the command download_file through bm_call on a started instance.
Figures compare_call(bm::test::InstanceFixture& instance, const std::string& id,
                     const std::string& auth_header, const fs::path& out_dir, int rounds) {
  auto ours = [&](const fs::path& file) {
    nlohmann::json answer =
        instance.reply({{"cmd", "download_file"}, {"node_id", id}, {"dest", file.string()}});
    if (answer["ok"] != true) std::fprintf(stderr, "bm_call: %s\n", answer.dump().c_str());
    return answer["ok"] == true && answer["result"]["verified"] == "Sha256";
  };
  return compare_runs(ours, instance.server() + "/api/client/v1/files/" + id + "/content",
                      auth_header, out_dir, rounds);
}

}  // namespace

int main() {
#ifdef BM_SOURCE_DIR_DEFAULT
  ::setenv("BM_SOURCE_DIR", BM_SOURCE_DIR_DEFAULT, 0);
#endif
  const uint64_t size = env_number("BM_DOWNLOAD_BYTES", 64u << 20);
  const int rounds = static_cast<int>(env_number("BM_DOWNLOAD_ROUNDS", 5));
  const char* dir_env = std::getenv("BM_DOWNLOAD_DIR");
  bm::test::TempDir work;
  const fs::path out_dir = dir_env != nullptr ? fs::path(dir_env) : work.path();
  std::printf("verified download of %llu bytes, %d rounds, files in %s\n",
              static_cast<unsigned long long>(size), rounds, out_dir.c_str());

  // The devserver, its file seeded.
  nlohmann::json scenario = {{"files", {{"big.bin", {{"size", size}}}}}};
  bm::test::LiveClient drive(scenario);
  if (!drive.ok()) {
    std::fprintf(stderr, "devserver: %s\n", drive.error().c_str());
    return 1;
  }
  const std::string id = drive.node_id("big.bin");

  // nginx serving the same bytes at the same path.
  const fs::path www_file = work.path() / "www/api/client/v1/files" / id / "content";
  fs::create_directories(www_file.parent_path());
  write_pattern(www_file, size);
  auto sha = bm::crypto::sha256_file_blocking(www_file);
  if (!sha) return 1;
  bm::test::StaticNginx nginx(work.path().string(),
                              "  add_header x-bm-sha256 " + *sha + " always;\n");
  if (::access("/usr/sbin/nginx", X_OK) == 0 && nginx.ok()) {
    bm::transport::TransportConfig config;
    config.proxy = bm::transport::ProxyMode::none();
    auto made = bm::client::ApiClient::create(nginx.url(), bm::api::Platform::Aurora,
                                              std::make_shared<bm::test::MemorySecretStore>(),
                                              bm::test::kSecretKey, config);
    if (!made) return 1;
    auto client = std::move(made).value();
    bm::test::run(client->load_tokens(bm::test::record(bm::Timestamp::now(), 3600)));
    report("nginx", size,
           compare(client, id, nginx.url() + "/api/client/v1/files/" + id + "/content", "", out_dir,
                   rounds));
  } else {
    std::printf("nginx     not available, skipped\n");
  }

  auto tokens = bm::test::run(drive.client().tokens());
  const std::string bearer = tokens ? "Authorization: Bearer " + tokens->set.access_token : "";
  report("devserver", size,
         compare(drive.shared_client(), id,
                 drive.server().http_url() + "/api/client/v1/files/" + id + "/content", bearer,
                 out_dir, rounds));

  // The same download as the app asks for it: download_file through bm_call.
  bm::test::InstanceFixture instance(scenario);
  if (!instance.ok()) {
    std::fprintf(stderr, "instance: %s\n", instance.error().c_str());
    return 1;
  }
  auto call_tokens = bm::test::run(instance.drive().client().tokens());
  report("bm_call", size,
         compare_call(instance, instance.node_id("big.bin"),
                      call_tokens ? "Authorization: Bearer " + call_tokens->set.access_token : "",
                      out_dir, rounds));
  return 0;
}

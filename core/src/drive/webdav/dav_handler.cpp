#include "drive/webdav/dav_handler.h"

#include "client/url.h"
#include "drive/fs/changes.h"
#include "drive/fs/names.h"
#include "drive/fs/open_read.h"
#include "drive/webdav/dav_multistatus.h"
#include "drive/webdav/dav_xml.h"
#include "encoding/ascii_case.h"

namespace bm::drive {
namespace {

DavResponse status_only(int status) {
  DavResponse r;
  r.status = status;
  return r;
}

DavResponse fs_failure(FsError e) { return status_only(http_status(e)); }

std::string dq(std::string_view tag) { return "\"" + std::string(tag) + "\""; }

// A 207 answer of a whole multistatus document.
DavResponse multistatus_of(std::string document) {
  DavResponse r;
  r.status = 207;
  r.headers.emplace_back("Content-Type", "application/xml; charset=utf-8");
  r.body = std::move(document);
  return r;
}

DavResponse multistatus(std::string_view inner) {
  std::string document =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\">";
  document += inner;
  document += "</D:multistatus>";
  return multistatus_of(std::move(document));
}

bool wants_quota(const PropfindBody& body) {
  for (const auto& p : body.props) {
    if (p.ns == "DAV:" && (p.name == "quota-used-bytes" || p.name == "quota-available-bytes")) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<std::string_view> DavRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (ascii_iequals(k, name)) {
      return std::string_view(v);
    }
  }
  return std::nullopt;
}

std::optional<std::string> drive_path_of(std::string_view target, std::string_view prefix) {
  std::string_view path = target.substr(0, target.find('?'));
  if (!path.starts_with(prefix)) return std::nullopt;
  path.remove_prefix(prefix.size());
  if (!path.empty() && path.front() != '/') return std::nullopt;
  bool replaced = false;
  std::string decoded = percent_decode(path, replaced);
  return decoded.empty() ? "/" : decoded;
}

std::string href_of(std::string_view prefix, const std::vector<std::string>& components,
                    bool folder) {
  std::string out(prefix);
  for (const auto& c : components) out += "/" + client::encode_path_segment(c);
  if (folder || components.empty()) out += "/";
  return out;
}

std::optional<std::pair<uint64_t, uint64_t>> parse_range(std::string_view v, uint64_t length,
                                                         bool& satisfiable) {
  satisfiable = true;
  if (!v.starts_with("bytes=")) return std::nullopt;
  v.remove_prefix(6);
  if (v.find(',') != std::string_view::npos) return std::nullopt;
  size_t dash = v.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto number = [](std::string_view s) -> std::optional<uint64_t> {
    if (s.empty() || s.size() > 19) return std::nullopt;
    uint64_t n = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    return n;
  };
  std::string_view a = v.substr(0, dash), b = v.substr(dash + 1);
  if (a.empty()) {  // the last b bytes
    auto n = number(b);
    if (!n) return std::nullopt;
    if (*n == 0 || length == 0) {
      satisfiable = false;
      return std::nullopt;
    }
    uint64_t take = std::min(*n, length);
    return std::make_pair(length - take, length - 1);
  }
  auto first = number(a);
  if (!first) return std::nullopt;
  std::optional<uint64_t> last = b.empty() ? std::optional<uint64_t>(UINT64_MAX) : number(b);
  if (!last || *last < *first) return std::nullopt;
  if (*first >= length) {
    satisfiable = false;
    return std::nullopt;
  }
  return std::make_pair(*first, std::min(*last, length - 1));
}

int path_status(std::string_view decoded) {
  size_t at = 0;
  while (at <= decoded.size()) {
    size_t end = decoded.find('/', at);
    if (end == std::string_view::npos) end = decoded.size();
    std::string_view seg = decoded.substr(at, end - at);
    if (seg == "." || seg == ".." || seg.size() > 255) return 400;
    at = end + 1;
  }
  return decoded.find('\0') == std::string_view::npos ? 0 : 400;
}

std::optional<std::string_view> destination_path(std::string_view d, uint16_t port) {
  size_t scheme = d.find("://");
  if (scheme == std::string_view::npos) {
    if (!d.starts_with('/')) return std::nullopt;
    return d;
  }
  if (scheme != 4 || strncasecmp(d.data(), "http", 4) != 0) return std::nullopt;
  size_t slash = d.find('/', scheme + 3);
  std::string_view authority = d.substr(
      scheme + 3, slash == std::string_view::npos ? std::string_view::npos : slash - scheme - 3);
  size_t colon = authority.rfind(':');
  std::string_view host = authority.substr(0, colon);
  std::string_view digits =
      colon == std::string_view::npos ? std::string_view() : authority.substr(colon + 1);
  bool named = (host.size() == 9 && strncasecmp(host.data(), "127.0.0.1", 9) == 0) ||
               (host.size() == 9 && strncasecmp(host.data(), "localhost", 9) == 0);
  if (!named || digits.empty() || digits.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (port != 0 ? value != port : value > 65535) return std::nullopt;
  return slash == std::string_view::npos ? std::string_view("/") : d.substr(slash);
}

boost::asio::awaitable<DavResponse> DavHandler::handle(DavRequest r) const {
  std::optional<std::string> path = drive_path_of(r.target, prefix_);
  if (!path) co_return status_only(404);
  if (int bad = path_status(*path); bad != 0) co_return status_only(bad);
  const std::string& m = r.method;
  if (m == "OPTIONS") {
    DavResponse out = status_only(200);
    out.headers = {{"DAV", "1, 2"},
                   {"MS-Author-Via", "DAV"},
                   {"Allow",
                    "OPTIONS, PROPFIND, PROPPATCH, GET, HEAD, PUT, DELETE, MKCOL, COPY, MOVE, "
                    "LOCK, UNLOCK"}};
    co_return out;
  }
  if (m == "PROPFIND") co_return co_await propfind(r, std::move(*path));
  if (m == "GET") co_return co_await get(r, std::move(*path), false);
  if (m == "HEAD") co_return co_await get(r, std::move(*path), true);
  if (m == "PROPPATCH") {
    auto meta = co_await fs_.metadata(*path);
    if (!meta) co_return fs_failure(meta.error());
    auto props = parse_proppatch(r.body);
    if (!props) co_return status_only(400);
    std::string inner = "<D:response><D:href>" +
                        xml_escape(href_of(prefix_, path_components(*path), meta->is_dir)) +
                        "</D:href>";
    for (const auto& p : *props) {
      inner += "<D:propstat><D:prop>" + prop_element(p) +
               "</D:prop><D:status>HTTP/1.1 403 Forbidden</D:status></D:propstat>";
    }
    co_return multistatus(inner + "</D:response>");
  }
  if (m == "LOCK") {
    // Locks never conflict: every LOCK is granted as asked with a fresh
    // token, and nothing is kept. A refresh (no body) names its lock in the
    // If header and gets that token back.
    std::string token = "opaquelocktoken:" +
                        std::to_string(std::hash<std::string>{}(
                            r.target + std::to_string(fs_.mono_now().time_since_epoch().count())));
    std::string scope = parse_lock_scope(r.body).value_or("exclusive");
    if (r.body.empty()) {
      std::string_view cond = r.header("If").value_or("");
      size_t open = cond.find("<opaquelocktoken:");
      size_t close = open == std::string_view::npos ? open : cond.find('>', open);
      if (close != std::string_view::npos)
        token = std::string(cond.substr(open + 1, close - open - 1));
    }
    DavResponse out = status_only(200);
    out.headers = {{"Content-Type", "application/xml; charset=utf-8"},
                   {"Lock-Token", "<" + token + ">"}};
    out.body =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:prop xmlns:D=\"DAV:\"><D:lockdiscovery>"
        "<D:activelock><D:locktype><D:write/></D:locktype><D:lockscope><D:" +
        scope + "/></D:lockscope><D:depth>" + xml_escape(r.header("Depth").value_or("infinity")) +
        "</D:depth><D:timeout>Second-3600</D:timeout><D:locktoken><D:href>" + xml_escape(token) +
        "</D:href></D:locktoken></D:activelock></D:lockdiscovery></D:prop>";
    co_return out;
  }
  if (m == "UNLOCK") co_return status_only(204);
  if (m == "MKCOL") {
    // A body on MKCOL is a type this server does not know.
    if (!r.body.empty()) co_return status_only(415);
    auto made = co_await make_folder(fs_, *path);
    if (!made)
      co_return status_only(made.error() == FsError::NotFound ? 409 : http_status(made.error()));
    co_return status_only(201);
  }
  if (m == "PUT") {
    // A partial PUT would be taken for the whole file.
    if (r.header("Content-Range")) co_return status_only(400);
    auto written = r.spool ? co_await write_spooled(fs_, *path, std::move(r.spool))
                           : co_await write_file(fs_, *path, std::move(r.body));
    if (!written) {
      co_return status_only(written.error() == FsError::NotFound ? 409
                                                                 : http_status(written.error()));
    }
    co_return status_only(*written == Change::Replaced ? 204 : 201);
  }
  if (m == "DELETE") {
    auto gone = co_await remove_path(fs_, *path);
    if (!gone) co_return fs_failure(gone.error());
    co_return status_only(204);
  }
  if (m == "MOVE" || m == "COPY") {
    auto destination = r.header("Destination");
    if (!destination) co_return status_only(400);
    // An absolute address must name this server; only its path counts.
    auto d = destination_path(*destination, port_);
    if (!d) co_return status_only(502);
    auto to = drive_path_of(*d, prefix_);
    if (!to) co_return status_only(502);
    if (int bad = path_status(*to); bad != 0) co_return status_only(bad);
    if (path_components(*path) == path_components(*to)) co_return status_only(403);
    // A missing source is 404; a missing destination folder 409.
    auto source = co_await fs_.metadata(*path);
    if (!source) co_return fs_failure(source.error());
    std::string_view overwrite = r.header("Overwrite").value_or("T");
    auto done = co_await move_or_copy(fs_, *path, *to, overwrite != "F", m == "COPY");
    if (!done) {
      if (done.error() == FsError::Exists) co_return status_only(412);
      co_return status_only(done.error() == FsError::NotFound ? 409 : http_status(done.error()));
    }
    co_return status_only(*done == Change::Replaced ? 204 : 201);
  }
  co_return status_only(405);
}

boost::asio::awaitable<DavResponse> DavHandler::propfind(const DavRequest& r,
                                                         std::string path) const {
  auto body = parse_propfind(r.body);
  if (!body || body->props.size() > kMaxPropfindProps) co_return status_only(400);
  std::string depth(r.header("Depth").value_or("infinity"));
  auto meta = co_await fs_.metadata(path);
  if (!meta) co_return fs_failure(meta.error());
  std::optional<DriveQuota> quota;
  if (wants_quota(*body)) {
    auto q = co_await fs_.get_quota();
    if (q) quota = *q;
  }
  std::vector<std::string> components = path_components(path);
  std::string self = href_of(prefix_, components, meta->is_dir);
  if (!meta->is_dir || depth == "0") {
    MultistatusWriter one(*body, quota, 1);
    one.add(self, "", false, *meta);
    co_return multistatus_of(std::move(one).finish());
  }
  auto entries = co_await fs_.read_dir(path);
  if (!entries) co_return fs_failure(entries.error());
  MultistatusWriter all(*body, quota, entries->size() + 1);
  all.add(self, "", false, *meta);
  for (const auto& e : *entries) {
    all.add(self, client::encode_path_segment(e.name), e.meta.is_dir, e.meta);
  }
  co_return multistatus_of(std::move(all).finish());
}

boost::asio::awaitable<DavResponse> DavHandler::get(const DavRequest& r, std::string path,
                                                    bool head) const {
  auto meta = co_await fs_.metadata(path);
  if (!meta) co_return fs_failure(meta.error());
  if (meta->is_dir) co_return status_only(405);
  auto opened = co_await open_read(fs_, path);
  if (!opened) co_return fs_failure(opened.error());
  std::unique_ptr<DavReader> reader = std::move(opened).value();
  BmMeta m = reader->metadata();
  const std::string etag = dq(m.tag());
  DavResponse out;
  out.headers = {{"ETag", etag},
                 {"Last-Modified", http_date(m.modified.secs)},
                 {"Accept-Ranges", "bytes"},
                 {"Content-Type", "application/octet-stream"}};
  if (auto inm = r.header("If-None-Match"); inm && (*inm == etag || *inm == "*")) {
    out.status = 304;
    co_return out;
  }
  uint64_t first = 0, length = m.len;
  if (auto range = r.header("Range")) {
    bool satisfiable = true;
    auto span = parse_range(*range, m.len, satisfiable);
    if (!satisfiable) {
      out.status = 416;
      out.headers.emplace_back("Content-Range", "bytes */" + std::to_string(m.len));
      co_return out;
    }
    if (span) {
      out.status = 206;
      first = span->first;
      length = span->second - span->first + 1;
      out.headers.emplace_back("Content-Range", "bytes " + std::to_string(span->first) + "-" +
                                                    std::to_string(span->second) + "/" +
                                                    std::to_string(m.len));
    }
  }
  out.length = length;
  if (!head) {
    reader->seek(first);
    out.reader = std::move(reader);
  }
  co_return out;
}

}  // namespace bm::drive

// libFuzzer entry point for the WebDAV server's request reading: any bytes
// as a request head and its body (Content-Length or chunked, with trailers)
// are read or refused with one of the statuses the server answers, and never
// end the process. The body is read twice, into memory under its limit and
// in small pieces as a write's spool takes it.

#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "drive/webdav/dav_framing.h"

namespace http = boost::beast::http;

namespace {

void check_status(int status) {
  switch (status) {
    case 0:
    case 400:
    case 413:
    case 414:
    case 421:
    case 431:
    case 501:
      return;
    default:
      std::abort();
  }
}

// Reads the head as the server does; true when it is whole and taken.
bool read_head(http::request_parser<http::empty_body>& head, std::string_view& bytes) {
  head.header_limit(bm::drive::kMaxHeadBytes);
  head.body_limit(boost::none);
  boost::beast::error_code ec;
  size_t used = bm::drive::feed_parser(head, bytes, true, ec);
  if (used > bytes.size()) std::abort();
  bytes.remove_prefix(used);
  if (ec && ec != http::error::need_more) check_status(bm::drive::framing_status(ec));
  return !ec && head.is_header_done();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  {
    std::string_view bytes = input;
    http::request_parser<http::empty_body> head;
    if (!read_head(head, bytes)) return 0;
    check_status(bm::drive::head_status(head.get()));
    http::request_parser<http::string_body> body(std::move(head));
    body.body_limit(bm::drive::kMaxMemoryBody);
    boost::beast::error_code ec;
    bm::drive::feed_parser(body, bytes, false, ec);
    if (ec && ec != http::error::need_more) check_status(bm::drive::framing_status(ec));
    if (!ec && body.is_done() && body.get().body().size() > bm::drive::kMaxMemoryBody) std::abort();
  }
  {
    std::string_view bytes = input;
    http::request_parser<http::empty_body> head;
    if (!read_head(head, bytes)) return 0;
    http::request_parser<http::buffer_body> body(std::move(head));
    body.body_limit(boost::none);
    char piece[7];
    for (int rounds = 0; rounds < 100000; ++rounds) {
      body.get().body().data = piece;
      body.get().body().size = sizeof piece;
      body.get().body().more = true;
      boost::beast::error_code ec;
      bytes.remove_prefix(bm::drive::feed_parser(body, bytes, false, ec));
      if (body.get().body().size > sizeof piece) std::abort();
      if (ec == http::error::need_buffer) continue;
      if (ec && ec != http::error::need_more) check_status(bm::drive::framing_status(ec));
      break;
    }
  }
  return 0;
}

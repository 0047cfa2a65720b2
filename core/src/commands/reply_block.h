#pragma once

// A command result written straight into the block that becomes the C reply
// of bm_call. A command that writes a large reply from records (a listing,
// page by page) appends its text here; the block keeps room ahead for the
// envelope's head, grows with realloc (a large block moves its pages instead
// of copying them) and is handed to the caller as it is. The block travels
// in the CommandResult as a marker value that only the reply envelope takes.

#include <cstddef>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "json/writer.h"

namespace bm::cmd {

// As a text sink (json::TextSink) the block takes a writer's text straight.
class ReplyBlock final : public json::TextSink {
 public:
  // The head of a successful reply, for which the block keeps room.
  static constexpr std::string_view kSuccessHead = "{\"ok\":true,\"result\":";

  ReplyBlock() = default;
  ReplyBlock(ReplyBlock&& other) noexcept;
  ReplyBlock& operator=(ReplyBlock&& other) noexcept;
  ReplyBlock(const ReplyBlock&) = delete;
  ReplyBlock& operator=(const ReplyBlock&) = delete;
  ~ReplyBlock() override;

  // Appends `text` without its NUL bytes. Each text ends between two values,
  // never inside a character. A text that is not UTF-8 makes the block
  // unwritable, as nlohmann refuses such a text in a generic value.
  void append(std::string_view text);
  // Appends `text` known to be UTF-8 with no NUL byte (the text of a
  // json::Writer that keeps text_clean()) as it is, with no check.
  void append_clean(std::string_view text);
  // The text sink: room where the result text ends, and the bytes written
  // there taken in. Once the memory ran out the room is scratch memory and
  // what is written there is dropped.
  char* room(size_t n) override;
  void commit(size_t n) override;
  // The bytes of result text taken so far.
  size_t size() const { return size_ == 0 ? 0 : size_ - kRoom; }
  // The text taken in since size() was `from`, checked as append() checks a
  // text: not UTF-8, it makes the block unwritable; its NUL bytes dropped.
  void check_from(size_t from);
  // False once a text was not UTF-8.
  bool writable() const { return writable_; }
  // False once the memory ran out.
  bool whole() const { return whole_; }
  // The result text appended so far.
  std::string_view text() const;

  // The NUL-terminated text `head`, the result text and `tail`, in the block
  // itself (malloc'd, for bm_free); nullptr when the memory runs out. NUL bytes
  // of head and tail are dropped. The block is left empty.
  char* release(std::string_view head, std::string_view tail) &&;

 private:
  static constexpr size_t kRoom = kSuccessHead.size();

  bool reserve(size_t more);
  void put(std::string_view text);

  char* data_ = nullptr;
  // Where a sink's writer writes once the memory ran out.
  std::string scratch_;
  // The bytes in use, the room for the head included, and those allocated.
  size_t size_ = 0;
  size_t capacity_ = 0;
  bool writable_ = true;
  bool whole_ = true;
};

// Copies `text` to `out` without its NUL bytes, run by run between them
// (almost always one run); the bytes written. `out` may overlap `text` when
// it lies before it.
size_t copy_without_nuls(char* out, std::string_view text);

// The result that carries `block`.
nlohmann::json reply_block(ReplyBlock block);

// The block a result made by reply_block() carries, taken out of it: a second
// take of the same result finds nothing. Null for any other value.
std::shared_ptr<ReplyBlock> take_reply_block(const nlohmann::json& result);

}  // namespace bm::cmd

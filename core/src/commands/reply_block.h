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
#include <string_view>

namespace bm::cmd {

class ReplyBlock {
 public:
  // The head of a successful reply, for which the block keeps room.
  static constexpr std::string_view kSuccessHead = "{\"ok\":true,\"result\":";

  ReplyBlock() = default;
  ReplyBlock(ReplyBlock&& other) noexcept;
  ReplyBlock& operator=(ReplyBlock&& other) noexcept;
  ReplyBlock(const ReplyBlock&) = delete;
  ReplyBlock& operator=(const ReplyBlock&) = delete;
  ~ReplyBlock();

  // Appends `text` without its NUL bytes. Each text ends between two values,
  // never inside a character. A text that is not UTF-8 makes the block
  // unwritable, as nlohmann refuses such a text in a generic value.
  void append(std::string_view text);
  // Appends `text` known to be UTF-8 with no NUL byte (the text of a
  // json::Writer that keeps text_clean()) as it is, with no check.
  void append_clean(std::string_view text);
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
  bool reserve(size_t more);
  void put(std::string_view text);

  char* data_ = nullptr;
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

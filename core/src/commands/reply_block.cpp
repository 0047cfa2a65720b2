/*
 * Builds a reply's text in one malloc'd buffer and lets a JSON result carry it by number. The text
 * starts kRoom bytes in, so that release() can put a head before it and hand the buffer over,
 * often without moving the text. reply_block() stores a block in a process-wide map and
 * take_reply_block() removes it again.
 */
#include "commands/reply_block.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "encoding/utf8.h"

namespace bm::cmd {
namespace {

// The binary subtype that marks a result carrying a block.
constexpr std::uint64_t kReplyBlockSubtype = 0x4b;
constexpr size_t kFirstCapacity = 64 * 1024;

// The blocks that results carry, by the number in their marker. A result
// holds only the number, so that a generic value can carry the block.
struct Carried {
  // Guards both the map and the counter.
  std::mutex mutex;
  std::unordered_map<uint64_t, std::shared_ptr<ReplyBlock>> blocks;
  uint64_t next = 1;
};

// Allocated once and never freed, so it stays usable while other statics are destroyed at exit.
Carried& carried() {
  static Carried* c = new Carried();
  return *c;
}

}  // namespace

// Copies the runs between NULs and returns the length written: "a", NUL, "bc" gives "abc" and 3.
// It uses memmove because out may be the text's own start, as in check_from().
size_t copy_without_nuls(char* out, std::string_view text) {
  size_t n = 0;
  while (!text.empty()) {
    const void* nul = std::memchr(text.data(), '\0', text.size());
    const size_t run = nul == nullptr
                           ? text.size()
                           : static_cast<size_t>(static_cast<const char*>(nul) - text.data());
    if (run > 0) std::memmove(out + n, text.data(), run);
    n += run;
    text.remove_prefix(nul == nullptr ? run : run + 1);
  }
  return n;
}

// The source is left empty and usable, without the buffer, so only one block frees it.
ReplyBlock::ReplyBlock(ReplyBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      scratch_(std::move(other.scratch_)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      writable_(std::exchange(other.writable_, true)),
      whole_(std::exchange(other.whole_, true)) {}

ReplyBlock& ReplyBlock::operator=(ReplyBlock&& other) noexcept {
  if (this != &other) {
    std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
    scratch_ = std::move(other.scratch_);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    writable_ = std::exchange(other.writable_, true);
    whole_ = std::exchange(other.whole_, true);
  }
  return *this;
}

ReplyBlock::~ReplyBlock() { std::free(data_); }

// Makes space for more bytes after the text, at least doubling on growth: with 65536 bytes, 60000
// used and 10000 wanted, the new capacity is 131072. The first call also sets size_ past the room.
bool ReplyBlock::reserve(size_t more) {
  if (!whole_) return false;
  const size_t used = size_ == 0 ? kRoom : size_;
  if (data_ != nullptr && capacity_ - used >= more) return true;
  size_t want = std::max({used + more, capacity_ * 2, kFirstCapacity});
  auto* grown = static_cast<char*>(std::realloc(data_, want));
  if (grown == nullptr) {
    // The old buffer survives a failed realloc and is still owned, but from here on every reserve
    // fails, so no text with a gap can be released.
    whole_ = false;
    return false;
  }
  data_ = grown;
  capacity_ = want;
  size_ = used;
  return true;
}

void ReplyBlock::put(std::string_view text) {
  if (!reserve(text.size())) return;
  size_ += copy_without_nuls(data_ + size_, text);
}

void ReplyBlock::append(std::string_view text) {
  if (!writable_) return;
  // Checked here, while the text is still in the cache from being written.
  if (!is_utf8(text)) {
    writable_ = false;
    return;
  }
  put(text);
}

// Skips the checks that append() makes, so the caller must pass valid UTF-8 without NULs.
void ReplyBlock::append_clean(std::string_view text) {
  if (!writable_ || !reserve(text.size())) return;
  std::memcpy(data_ + size_, text.data(), text.size());
  size_ += text.size();
}

// Gives n writable bytes even when memory ran out; those scratch bytes are never added, as
// commit() then does nothing.
char* ReplyBlock::room(size_t n) {
  if (reserve(n)) return data_ + size_;
  if (scratch_.size() < n) scratch_.resize(n);
  return scratch_.data();
}

void ReplyBlock::commit(size_t n) {
  if (whole_) size_ += n;
}

// For bytes written through room(), which were not checked: from is an offset in the text, not
// counting kRoom. NULs are squeezed out in place, so size_ may shrink.
void ReplyBlock::check_from(size_t from) {
  if (!whole_ || size_ == 0) return;
  const size_t at = kRoom + from;
  const std::string_view text(data_ + at, size_ - at);
  if (!is_utf8(text)) {
    writable_ = false;
    return;
  }
  size_ = at + copy_without_nuls(data_ + at, text);
}

std::string_view ReplyBlock::text() const {
  if (data_ == nullptr) return {};
  return {data_ + kRoom, size_ - kRoom};
}

// On success the caller owns the buffer and must release it with std::free.
char* ReplyBlock::release(std::string_view head, std::string_view tail) && {
  if (!reserve(head.size() + tail.size() + 1)) return nullptr;
  const size_t body = size_ - kRoom;
  // The head takes the room; a head of another length moves the text once.
  if (head.size() != kRoom && body > 0) std::memmove(data_ + head.size(), data_ + kRoom, body);
  size_t n = head.size() == 0 ? 0 : copy_without_nuls(data_, head);
  // If the head lost NULs, the body closes the gap: a 10-byte head with one NUL ends at 9, so the
  // body moves from 10 to 9.
  if (n != head.size() && body > 0) std::memmove(data_ + n, data_ + head.size(), body);
  n += body;
  n += copy_without_nuls(data_ + n, tail);
  data_[n] = '\0';
  size_ = 0;
  capacity_ = 0;
  return std::exchange(data_, nullptr);
}

nlohmann::json reply_block(ReplyBlock block) {
  Carried& c = carried();
  uint64_t id = 0;
  {
    std::lock_guard lock(c.mutex);
    id = c.next++;
    c.blocks.emplace(id, std::make_shared<ReplyBlock>(std::move(block)));
  }
  std::vector<std::uint8_t> bytes(sizeof id);
  std::memcpy(bytes.data(), &id, sizeof id);
  return nlohmann::json::binary(std::move(bytes), kReplyBlockSubtype);
}

// Hands a block out once: a second call, even with a copy of the same result, finds no entry and
// returns null.
std::shared_ptr<ReplyBlock> take_reply_block(const nlohmann::json& result) {
  if (!result.is_binary()) return nullptr;
  const auto& bytes = result.get_binary();
  if (!bytes.has_subtype() || bytes.subtype() != kReplyBlockSubtype) return nullptr;
  uint64_t id = 0;
  if (bytes.size() != sizeof id) return nullptr;
  std::memcpy(&id, bytes.data(), sizeof id);
  Carried& c = carried();
  std::lock_guard lock(c.mutex);
  auto it = c.blocks.find(id);
  if (it == c.blocks.end()) return nullptr;
  auto block = std::move(it->second);
  c.blocks.erase(it);
  return block;
}

}  // namespace bm::cmd

// The four exports. Each catches everything, so that no C++ exception ever
// reaches a C caller; the frame's own texts stand in for what went wrong.

#include "bm_core_ffi.h"

#include <cstdlib>
#include <exception>
#include <string>

#include "frame/call_reply.h"
#include "frame/frame.h"

#define BM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Rethrows the captured exception to reach its text; anything not derived from std::exception has
// no what() and gets a fixed text.
std::string what_of(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown failure";
  }
}

// Shared body of both start exports, which differ only in `light`. Building the error reply
// allocates strings and can throw too, hence the inner try: with no reply possible the caller gets
// NULL. An exception escaping this noexcept function would end the process.
char* guarded_start(const char* root, const char* instance, const char* key, bool light) noexcept {
  try {
    return bm::start_instance(root, instance, key, light);
  } catch (...) {
    try {
      return bm::error_reply("bm_start: " + what_of(std::current_exception()));
    } catch (...) {
      return nullptr;
    }
  }
}

}  // namespace

BM_EXPORT char* bm_start(const char* root, const char* instance, const char* master_key) {
  return guarded_start(root, instance, master_key, false);
}

BM_EXPORT char* bm_start_light(const char* root, const char* instance, const char* master_key) {
  return guarded_start(root, instance, master_key, true);
}

// Has the same two layers as guarded_start: a failure becomes an error reply, and a failure while
// building that reply becomes NULL.
BM_EXPORT char* bm_call(const char* request) {
  try {
    return bm::call_instance(request);
  } catch (...) {
    try {
      return bm::error_reply("команда прервана: " + what_of(std::current_exception()));
    } catch (...) {
      return nullptr;
    }
  }
}

BM_EXPORT void bm_free(char* text) { std::free(text); }

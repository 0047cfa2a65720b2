#pragma once

// The file-system error kinds that the WebDAV handler answers with, and the
// one translation of a core error into them.

#include <cstdint>
#include <string_view>

#include "error/core_error.h"

namespace bm::drive {

enum class FsError {
  NotImplemented,       // 501
  GeneralFailure,       // 500
  Exists,               // 405
  NotFound,             // 404
  Forbidden,            // 403
  InsufficientStorage,  // 507
  LoopDetected,         // 508
  PathTooLong,          // 414
  TooLarge,             // 413
  IsRemote,             // 502
};

// The HTTP status the handler answers a kind with when the method has none
// of its own.
uint16_t http_status(FsError kind);
std::string_view fs_error_name(FsError kind);

// Takes a core error, writes one log event under bm_core::webdav::fs that
// keeps what the kind loses, and gives the kind:
//   Api          info "сервер отказал: {message}" code=… status=…; by status:
//                401/403 forbidden, 404 not found, 409/412 exists,
//                413 too large, 507 insufficient storage, else general failure
//   Network      warn "сеть: {text}"; general failure
//   NotLoggedIn  no event; forbidden
//   other        warn "ошибка файловой системы: {display}"; general failure
// The error's text never reaches the WebDAV client. Never fails.
FsError fs_error(CoreError error);

}  // namespace bm::drive

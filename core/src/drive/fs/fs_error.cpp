/*
 * Translates failures in two steps: fs_error reduces a CoreError to an FsError, using
 * kind_of_status when the server refused, and http_status turns that kind into a response status.
 * The steps are not inverses, so a status can change on the way through.
 */
#include "drive/fs/fs_error.h"

#include <string>

#include "log/log.h"

namespace bm::drive {
namespace {

constexpr std::string_view kTarget = "bm_core::webdav::fs";

FsError kind_of_status(uint16_t status) {
  switch (status) {
    case 401:
    case 403:
      return FsError::Forbidden;
    case 404:
      return FsError::NotFound;
    // A conflict and a failed If-Match share one kind, so callers cannot tell them apart;
    // http_status turns both into 405.
    case 409:
    case 412:
      return FsError::Exists;
    case 413:
      return FsError::TooLarge;
    case 507:
      return FsError::InsufficientStorage;
    // Statuses without a case, such as 400 or 503, come out of http_status as 500.
    default:
      return FsError::GeneralFailure;
  }
}

}  // namespace

uint16_t http_status(FsError kind) {
  switch (kind) {
    case FsError::NotImplemented:
      return 501;
    case FsError::GeneralFailure:
      return 500;
    case FsError::Exists:
      return 405;
    case FsError::NotFound:
      return 404;
    case FsError::Forbidden:
      return 403;
    case FsError::InsufficientStorage:
      return 507;
    case FsError::LoopDetected:
      return 508;
    case FsError::PathTooLong:
      return 414;
    case FsError::TooLarge:
      return 413;
    case FsError::IsRemote:
      return 502;
  }
  // Reached only by a value outside the cases above; without a default label, compilers can warn
  // when a new kind is left out.
  return 500;
}

std::string_view fs_error_name(FsError kind) {
  switch (kind) {
    case FsError::NotImplemented:
      return "not_implemented";
    case FsError::GeneralFailure:
      return "general_failure";
    case FsError::Exists:
      return "exists";
    case FsError::NotFound:
      return "not_found";
    case FsError::Forbidden:
      return "forbidden";
    case FsError::InsufficientStorage:
      return "insufficient_storage";
    case FsError::LoopDetected:
      return "loop_detected";
    case FsError::PathTooLong:
      return "path_too_long";
    case FsError::TooLarge:
      return "too_large";
    case FsError::IsRemote:
      return "is_remote";
  }
  return "general_failure";
}

FsError fs_error(CoreError error) {
  switch (error.kind()) {
    case CoreError::Kind::Api:
      log::info(kTarget, "сервер отказал: " + error.detail().message,
                {{"code", error.detail().code}, {"status", std::to_string(error.http_status())}});
      return kind_of_status(error.http_status());
    case CoreError::Kind::Network:
      log::warn(kTarget, "сеть: " + error.text());
      return FsError::GeneralFailure;
    // Returns the same kind as a server 401, but without a log line.
    case CoreError::Kind::NotLoggedIn:
      return FsError::Forbidden;
    default:
      log::warn(kTarget, "ошибка файловой системы: " + error.display());
      return FsError::GeneralFailure;
  }
}

}  // namespace bm::drive

/*
 * Shapes the drive's local refusals like server answers: a shared helper packs code, text and HTTP
 * status, and fs_error later picks the FsError from the status alone, so 404 becomes NotFound.
 */
#include "drive/fs/drive_errors.h"

#include <string>

namespace bm::drive {
namespace {

CoreError drive_error(std::string code, std::string message, uint16_t status) {
  api::ErrorDetail detail;
  detail.code = std::move(code);
  detail.message = std::move(message);
  return CoreError::api(std::move(detail), status);
}

}  // namespace

CoreError drive_not_found(std::string_view name) {
  return drive_error("not_found", "Нет такого файла или папки: " + std::string(name), 404);
}

CoreError storage_not_found(std::string_view name) {
  return drive_error("not_found", "Нет хранилища " + std::string(name), 404);
}

// kind_of_status has no case for 400, so through fs_error this ends as GeneralFailure.
CoreError drive_not_a_folder() { return drive_error("not_a_folder", "Это файл, а не папка", 400); }

CoreError drive_read_only() {
  return drive_error("read_only", std::string("Папка поиска и версий") + " — только для чтения",
                     403);
}

}  // namespace bm::drive

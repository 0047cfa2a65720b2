#pragma once

// The drive's own refusals as core errors of the server-error kind (code,
// message, HTTP status, no retry time), so that fs_error and the command
// replies treat them like the server's.

#include <string_view>

#include "error/core_error.h"

namespace bm::drive {

// "Нет такого файла или папки: {name}", not_found, 404.
CoreError drive_not_found(std::string_view name);
// "Нет хранилища {name}", not_found, 404.
CoreError storage_not_found(std::string_view name);
// "Это файл, а не папка", not_a_folder, 400.
CoreError drive_not_a_folder();
// "Папка поиска и версий — только для чтения", read_only, 403.
CoreError drive_read_only();

}  // namespace bm::drive

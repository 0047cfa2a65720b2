// fs_error as one table: each core error kind and server status to its
// file-system error kind, with the one log line it writes.

#include "drive/fs/fs_error.h"

#include <gtest/gtest.h>

#include <mutex>

#include "drive/fs/drive_errors.h"
#include "log/log.h"

namespace bm::drive {
namespace {

// An API error with a fixed message and a retry time of 30 s. The rows vary the status and the
// code, and the expected log lines show that the retry time is not logged.
CoreError api_error(uint16_t status, std::string code = "c") {
  api::ErrorDetail d;
  d.code = std::move(code);
  d.message = "m";
  d.retry_after_s = 30;
  return CoreError::api(d, status);
}

// Collects log lines while it lives. The sink holds a pointer to this object, so the object must
// stay where it was built.
struct LogCapture {
  LogCapture() {
    log::set_line_sink([this](std::string_view line) {
      std::lock_guard g(m);
      lines.emplace_back(line);
    });
  }
  // Takes the sink away before the members are destroyed; a line logged later would otherwise be
  // written into a dead vector.
  ~LogCapture() { log::set_line_sink({}); }
  std::vector<std::string> take() {
    std::lock_guard g(m);
    // Leaves the vector empty, so each row sees just the lines its own call wrote.
    return std::exchange(lines, {});
  }
  std::mutex m;
  std::vector<std::string> lines;
};

TEST(LocalDriveFsError, EveryKindAndStatusToItsKindWithOneLogLine) {
  struct Row {
    // want is the kind made from the error, and http is the status made from that kind. The two
    // steps can change the number: a server status of 409 becomes Exists, which is answered as
    // 405, and 400, 429 and 503 all end as 500.
    CoreError error;
    FsError want;
    uint16_t http;
    std::string line;  // the line's text after the time, empty for none
  } rows[] = {
      {api_error(401), FsError::Forbidden, 403,
       "INFO bm_core::webdav::fs: сервер отказал: m code=c status=401"},
      {api_error(403), FsError::Forbidden, 403,
       "INFO bm_core::webdav::fs: сервер отказал: m code=c status=403"},
      {api_error(404), FsError::NotFound, 404,
       "INFO bm_core::webdav::fs: сервер отказал: m code=c status=404"},
      {api_error(409), FsError::Exists, 405,
       "INFO bm_core::webdav::fs: сервер отказал: m code=c status=409"},
      {api_error(412), FsError::Exists, 405,
       "INFO bm_core::webdav::fs: сервер отказал: m code=c status=412"},
      {api_error(413), FsError::TooLarge, 413,
       "INFO bm_core::webdav::fs: сервер отказал: m code=c status=413"},
      {api_error(507), FsError::InsufficientStorage, 507,
       "INFO bm_core::webdav::fs: сервер отказал: m code=c status=507"},
      {api_error(400), FsError::GeneralFailure, 500,
       "INFO bm_core::webdav::fs: сервер отказал: m code=c status=400"},
      {api_error(429), FsError::GeneralFailure, 500,
       "INFO bm_core::webdav::fs: сервер отказал: m code=c status=429"},
      {api_error(503), FsError::GeneralFailure, 500,
       "INFO bm_core::webdav::fs: сервер отказал: m code=c status=503"},
      // The status alone decides, whatever the code says.
      {api_error(500, "not_found"), FsError::GeneralFailure, 500,
       "INFO bm_core::webdav::fs: сервер отказал: m code=not_found status=500"},
      {drive_not_found("x"), FsError::NotFound, 404,
       "INFO bm_core::webdav::fs: сервер отказал: Нет такого файла или папки: x code=not_found "
       "status=404"},
      {drive_read_only(), FsError::Forbidden, 403,
       "INFO bm_core::webdav::fs: сервер отказал: Папка поиска и версий — только для чтения "
       "code=read_only status=403"},
      {drive_not_a_folder(), FsError::GeneralFailure, 500,
       "INFO bm_core::webdav::fs: сервер отказал: Это файл, а не папка code=not_a_folder "
       "status=400"},
      {CoreError::network("connection reset"), FsError::GeneralFailure, 500,
       " WARN bm_core::webdav::fs: сеть: connection reset"},
      {CoreError::not_logged_in("x"), FsError::Forbidden, 403, ""},
      {CoreError::io("disk full"), FsError::GeneralFailure, 500,
       " WARN bm_core::webdav::fs: ошибка файловой системы: ввод-вывод: disk full"},
      {CoreError::contract("bad"), FsError::GeneralFailure, 500,
       " WARN bm_core::webdav::fs: ошибка файловой системы: ответ сервера не соответствует "
       "контракту: bad"},
      {CoreError::message("готово"), FsError::GeneralFailure, 500,
       " WARN bm_core::webdav::fs: ошибка файловой системы: готово"},
  };
  LogCapture capture;
  for (auto& r : rows) {
    // Labels the failure messages, since the rows have no names.
    std::string shown = r.error.display();
    FsError got = fs_error(r.error);
    EXPECT_EQ(got, r.want) << shown;
    // Takes the result of the call, not the expected kind, so both mappings are tested as one
    // chain.
    EXPECT_EQ(http_status(got), r.http) << shown;
    auto lines = capture.take();
    // An empty text demands silence: a drive that is not logged in is refused without a log line.
    if (r.line.empty()) {
      EXPECT_TRUE(lines.empty()) << shown;
      continue;
    }
    // Exactly one line. The assertion also protects the access to the first element below.
    ASSERT_EQ(lines.size(), 1u) << shown;
    // A search and not a comparison, because the line begins with the time.
    EXPECT_NE(lines[0].find(r.line), std::string::npos) << lines[0];
  }
}

}  // namespace
}  // namespace bm::drive

// The share inbox writer's file-system rules, below the D-Bus receiver.
#include "share_inbox.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void touch(const QString& path) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

class InboxTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  QString path(const QString& name) const { return dir.filePath(name); }
  int sourceFd(const QByteArray& content) {
    const QString source = path("source");
    QFile file(source);
    file.open(QIODevice::WriteOnly);
    file.write(content);
    file.close();
    return ::open(QFile::encodeName(source).constData(), O_RDONLY);
  }
};

TEST_F(InboxTest, SafeNameCountsFoldersDanglingLinksAndPartNames) {
  QDir(dir.path()).mkdir("report.pdf");
  ASSERT_EQ(::symlink("/nonexistent", QFile::encodeName(path("report (2).pdf")).constData()), 0);
  struct Row {
    const char* wished;
    const char* stored;
  } rows[] = {
      {"report.pdf", "report (3).pdf"},  // a folder and a dangling link are taken names
      {"clip.part", "Файл 1"},           // the reader would skip it
      {"x.PART", "x.PART"},              // only the exact ending is skipped
      {"", "Файл 1"},
      {"/", "Файл 1"},
      {"..", "Файл 1"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(share::SafeName(QString::fromUtf8(row.wished), dir.path(), "Файл 1"),
              QString::fromUtf8(row.stored))
        << row.wished;
  }
}

TEST_F(InboxTest, CopyFdLeavesTheReserveFree) {
  const int fd = sourceFd("content");
  // A reserve larger than any disk: the copy fails and leaves its ".part".
  EXPECT_FALSE(share::CopyFd(fd, path("big"), std::int64_t{1} << 62));
  EXPECT_TRUE(QFile::exists(path("big.part")));
  EXPECT_FALSE(QFile::exists(path("big")));
  ::lseek(fd, 0, SEEK_SET);
  EXPECT_TRUE(share::CopyFd(fd, path("small"), 0));
  EXPECT_EQ(readAll(path("small")), "content");
  EXPECT_FALSE(QFile::exists(path("small.part")));
  ::close(fd);
}

TEST_F(InboxTest, MovesNeverReplaceAnExistingFile) {
  touch(path("taken"));
  const int fd = sourceFd("new");
  EXPECT_FALSE(share::CopyFd(fd, path("taken"), 0));
  EXPECT_EQ(readAll(path("taken")), "");
  ::close(fd);
  EXPECT_TRUE(share::WriteData("1", path(".done")));
  EXPECT_FALSE(share::WriteData("2", path(".done")));
  EXPECT_EQ(readAll(path(".done")), "1");
}

TEST_F(InboxTest, BatchFoldersAreCreatedExclusively) {
  const QString inbox = path("cache/share-in");
  QString failed;
  const auto first = share::CreateBatchFolder(inbox, 1000, &failed);
  const auto second = share::CreateBatchFolder(inbox, 1000, &failed);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, inbox + "/1000");
  EXPECT_EQ(*second, inbox + "/1001");
  // A file where the inbox should be: no batch, and the path is named.
  touch(path("blocked"));
  EXPECT_FALSE(share::CreateBatchFolder(path("blocked"), 5, &failed));
  EXPECT_EQ(failed, path("blocked") + "/5");
}

}  // namespace

#include "platform/file_key_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include "base/replace_file.h"

namespace brimsel {
namespace {

Result<QJsonObject> load(const QString& path) {
  QFile file(path);
  if (!file.exists()) return QJsonObject();
  if (!file.open(QIODevice::ReadOnly)) {
    return AppError::state("файл ключей не читается: " + file.errorString());
  }
  const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
  if (!doc.isObject()) return AppError::state("файл ключей повреждён: " + path);
  return doc.object();
}

// Writes `bytes` through a 0600 sibling renamed over `path`.
Result<void> replace(const QString& path, const QByteArray& bytes) {
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
    return AppError::state("нет папки для файла ключей: " + path);
  }
  if (!replaceFile(path, bytes)) return AppError::state("файл ключей не записан: " + path);
  return {};
}

}  // namespace

Result<std::optional<QString>> FileKeyStore::readNow(const QString& key) const {
  Result<QJsonObject> keys = load(path_);
  if (!keys) return keys.error();
  if (!keys.value().contains(key)) return std::optional<QString>();
  // A value that is there but no usable text (123, "", a list) is damage,
  // as a file that is no JSON is: the caller must not take it for a missing
  // key and write a new one over the old.
  const QJsonValue value = keys.value().value(key);
  if (!value.isString() || value.toString().isEmpty())
    return AppError::state("файл ключей повреждён: " + path_);
  return std::optional<QString>(value.toString());
}

Result<void> FileKeyStore::writeNow(const QString& key, const std::optional<QString>& value) const {
  Result<QJsonObject> keys = load(path_);
  if (!keys) return keys.error();
  QJsonObject object = keys.value();
  if (value) {
    object.insert(key, *value);
  } else if (object.contains(key)) {
    object.remove(key);
  } else {
    return {};
  }
  return replace(path_, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QCoro::Task<Result<std::optional<QString>>> FileKeyStore::read(QString key) {
  co_return readNow(key);
}

QCoro::Task<Result<void>> FileKeyStore::write(QString key, QString value) {
  co_return writeNow(key, value);
}

QCoro::Task<Result<void>> FileKeyStore::remove(QString key) {
  co_return writeNow(key, std::nullopt);
}

}  // namespace brimsel

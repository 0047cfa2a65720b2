#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace brimsel {

// Whether a code may be chosen: 4 to 8 ASCII digits.
bool pinWellFormed(const QString& code);

// PBKDF2-HMAC-SHA-256 of the code's UTF-8 bytes, 32 bytes long.
QByteArray pinDerive(const QString& code, const QByteArray& salt, int iterations);

// The stored app code: a salted hash and the count of consecutive wrong
// entries. Stored as one JSON text with the keys "v", "salt", "it", "hash",
// "fails" in this order.
struct PinRecord {
  QByteArray salt;
  int iterations = 0;
  QByteArray hash;
  int fails = 0;

  static constexpr int kIterations = 20000;

  // 16 fresh salt bytes from the system's secure random source.
  static PinRecord create(const QString& code);
  QString encode() const;
  // None for a text that is not a JSON object, whose "salt" or "hash" is not
  // base64 text, whose "it" is not a positive integer or whose "fails" is
  // present and not an integer. An absent "fails" (or null) reads as 0.
  static std::optional<PinRecord> decode(const QString& text);
  // Compares every byte, without an early exit.
  bool matches(const QString& code) const;
};

// What the key store holds under the code's key: nothing, a record, or a
// text that cannot be read as one (which must never count as "no code").
struct StoredPin {
  enum class Kind { kAbsent, kRecord, kDamaged };
  Kind kind = Kind::kAbsent;
  PinRecord record;

  static StoredPin read(const std::optional<QString>& text);
};

}  // namespace brimsel

/*
 * Derives, stores and checks the app code's salted hash. create() makes a record, encode() and
 * decode() carry it through JSON text, and matches() repeats the derivation with the record's own
 * salt and iteration count. StoredPin::read() sorts vault text into absent, readable or damaged,
 * which decides whether a new code may be created.
 */
#include "security/pin_record.h"

#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <nlohmann/json.hpp>

namespace brimsel {

namespace {

std::optional<QByteArray> base64(const nlohmann::json& value) {
  if (!value.is_string()) return std::nullopt;
  const auto text = QByteArray::fromStdString(value.get<std::string>());
  // With this option a stray character fails the decoding instead of being skipped.
  auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  return *decoded;
}

std::optional<int> integer(const nlohmann::json& value) {
  if (!value.is_number_integer()) return std::nullopt;
  const auto n = value.get<std::int64_t>();
  // The upper bound makes the cast to int lossless and leaves room for adding 1 to a stored fail
  // count.
  if (n < 0 || n > 1'000'000'000) return std::nullopt;
  return static_cast<int>(n);
}

}  // namespace

bool pinWellFormed(const QString& code) {
  if (code.size() < 4 || code.size() > 8) return false;
  for (const QChar c : code)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  return true;
}

QByteArray pinDerive(const QString& code, const QByteArray& salt, int iterations) {
  // One block of PBKDF2: U1 = HMAC(P, S || 00 00 00 01), Ui = HMAC(P, Ui-1),
  // the key is the XOR of all Ui.
  QMessageAuthenticationCode mac(QCryptographicHash::Sha256, code.toUtf8());
  mac.addData(salt);
  mac.addData(QByteArray("\x00\x00\x00\x01", 4));
  QByteArray u = mac.result();
  QByteArray key = u;
  // Starts at 1 because U1 is already in the key; reset() clears the message but keeps the HMAC
  // key.
  for (int i = 1; i < iterations; ++i) {
    mac.reset();
    mac.addData(u);
    u = mac.result();
    for (int j = 0; j < key.size(); ++j) key[j] = char(key[j] ^ u[j]);
  }
  return key;
}

PinRecord PinRecord::create(const QString& code) {
  PinRecord record;
  record.salt.resize(16);
  // Four 32-bit words fill exactly the 16 bytes sized above; the two numbers must change together.
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(record.salt.data()), 4);
  // The count is stored with the hash, so records made with another kIterations still verify.
  record.iterations = kIterations;
  record.hash = pinDerive(code, record.salt, record.iterations);
  return record;
}

QString PinRecord::encode() const {
  // ordered_json keeps insertion order; the plain json type would sort the keys.
  nlohmann::ordered_json out;
  out["v"] = 1;
  out["salt"] = salt.toBase64().toStdString();
  out["it"] = iterations;
  out["hash"] = hash.toBase64().toStdString();
  out["fails"] = fails;
  return QString::fromStdString(out.dump());
}

std::optional<PinRecord> PinRecord::decode(const QString& text) {
  // The false argument turns exceptions off; malformed text gives a discarded value instead.
  const auto parsed = nlohmann::json::parse(text.toStdString(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  // A missing key becomes a JSON null, which the helpers refuse just like a wrong type.
  const auto salt = base64(parsed.value("salt", nlohmann::json()));
  const auto hash = base64(parsed.value("hash", nlohmann::json()));
  const auto iterations = integer(parsed.value("it", nlohmann::json()));
  if (!salt || !hash || !iterations || *iterations < 1) return std::nullopt;
  int fails = 0;
  if (const auto it = parsed.find("fails"); it != parsed.end() && !it->is_null()) {
    const auto n = integer(*it);
    if (!n) return std::nullopt;
    fails = *n;
  }
  return PinRecord{*salt, *iterations, *hash, fails};
}

bool PinRecord::matches(const QString& code) const {
  const QByteArray derived = pinDerive(code, salt, iterations);
  if (derived.size() != hash.size()) return false;
  // Collects the differing bits of all bytes, so it ends as 0 only when every byte is equal.
  unsigned char diff = 0;
  for (int i = 0; i < derived.size(); ++i) diff |= static_cast<unsigned char>(derived[i] ^ hash[i]);
  return diff == 0;
}

StoredPin StoredPin::read(const std::optional<QString>& text) {
  // Empty text counts as absent, so the page offers to create a code rather than reporting damage.
  if (!text || text->isEmpty()) return {};
  if (auto record = PinRecord::decode(*text)) return {Kind::kRecord, std::move(*record)};
  return {Kind::kDamaged, {}};
}

}  // namespace brimsel

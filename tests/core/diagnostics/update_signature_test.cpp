/*
 * Checks the verification of update signatures, which are Ed25519ph: the message is hashed with
 * SHA-512 as it streams in, and the signature is checked against the digest and a context.
 * Published and independently made vectors establish that the verifier agrees with others. The
 * same vectors then confirm the signer used by the download tests. The last tests alter the key
 * and signature texts one at a time and fix the error for each, then check the built-in key.
 */
#include "diagnostics/update_signature.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <string>
#include <vector>

#include "core/support/diagnostics_signer.h"
#include "diagnostics/update_catalogue.h"

namespace bm::diagnostics {
namespace {

// Two digits make one byte: "616263" gives "abc". An odd digit at the end is ignored, and stoi
// throws if a pair does not start with a hex digit.
std::string from_hex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

std::string b64(std::string_view bytes) {
  return base64_encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Takes the key and signature as base64 text, as verify_update_signature does. For "abc" the
// digest is fed "a" and then "bc"; the result must not depend on where the message is split.
Status verify(std::string_view message, std::string_view sig, std::string_view key,
              std::string_view context) {
  Sha512 digest;
  // Fed in two pieces: the digest grows as a stream would.
  size_t half = message.size() / 2;
  digest.update(reinterpret_cast<const uint8_t*>(message.data()), half);
  digest.update(reinterpret_cast<const uint8_t*>(message.data()) + half, message.size() - half);
  return verify_update_signature(digest, sig, key, context);
}

// The message is hex, so it can hold any bytes, including zeros; key and signature are base64.
struct Vector {
  const char* name;
  const char* context;
  const char* message_hex;
  const char* public_key;
  const char* signature;
};

// Signed by another implementation (make_signature_vectors.mjs).
const Vector kContextVectors[] = {
#include "core/diagnostics/signature_vectors.inc"
};

// RFC 8032 section 7.3, Ed25519ph of "abc" with an empty context.
constexpr const char* kRfcPublic =
    "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf";
// 64 bytes in hex: R in the first 32 and S in the last 32.
constexpr const char* kRfcSignature =
    "98a70222f0b8121aa9d30f813d683f809e462b469c7ff87639499bb94e6dae41"
    "31f85042463c2a355a2003d062adf5aaa10b8c61e636062aaad11c2a26083406";

TEST(UpdateSignature, Rfc8032Vector) {
  EXPECT_TRUE(verify("abc", b64(from_hex(kRfcSignature)), b64(from_hex(kRfcPublic)), "").ok());
  // One changed letter must be enough to fail, or the success above would prove little.
  EXPECT_FALSE(verify("abd", b64(from_hex(kRfcSignature)), b64(from_hex(kRfcPublic)), "").ok());
}

TEST(UpdateSignature, VectorsWithA19ByteContext) {
  // Keeps the loop from passing quietly if the included list is cut short or left empty.
  ASSERT_EQ(std::size(kContextVectors), 8u);
  for (const auto& v : kContextVectors) {
    SCOPED_TRACE(v.name);
    ASSERT_EQ(std::string_view(v.context).size(), 19u);
    std::string message = from_hex(v.message_hex);
    EXPECT_TRUE(verify(message, v.signature, v.public_key, v.context).ok());
    // Another context of the same length, or another message, fails.
    auto other = verify(message, v.signature, v.public_key, "brimsel-update-v1.1");
    ASSERT_FALSE(other.ok());
    EXPECT_EQ(other.error().display(),
              "контрольная сумма не совпала: подпись обновления не сходится: пакет не от "
              "производителя");
    EXPECT_FALSE(verify(message + "x", v.signature, v.public_key, v.context).ok());
  }
}

// The tests' own signer makes the other implementation's bytes, so the
// packages the download tests sign are signed the standard way.
TEST(UpdateSignature, TheTestSignerAgreesWithTheVectors) {
  // The seed of each vector is the SHA-256 of its label, such as "brimsel vector 0". The index is
  // part of the label, so the entries of the included list must keep their order.
  for (size_t n = 0; n < std::size(kContextVectors); ++n) {
    const auto& v = kContextVectors[n];
    std::string label = "brimsel vector " + std::to_string(n);
    std::array<uint8_t, 32> seed{};
    SHA256(reinterpret_cast<const uint8_t*>(label.data()), label.size(), seed.data());
    auto keys = test::signer_keys(seed);
    EXPECT_EQ(test::b64(keys.public_key.data(), 32), v.public_key) << v.name;
    // Ed25519 signing is deterministic, so the same seed, context and message must give the same
    // 64 bytes and the texts can be compared directly.
    auto sig = test::sign_ph(keys, v.context, from_hex(v.message_hex));
    EXPECT_EQ(test::b64(sig.data(), 64), v.signature) << v.name;
  }
}

struct TextRow {
  std::string name;
  std::string key;
  std::string signature;
  std::string error;  // empty: verifies
};

TEST(UpdateSignature, EveryKeyAndSignatureText) {
  // Index 1 is the base of the rows below, and index 0 lends its key to the "another key" row, so
  // the two entries must have different keys.
  const auto& v = kContextVectors[1];
  std::string message = from_hex(v.message_hex);
  std::string sig_bytes = *[&] {
    auto d = base64_decode_strict(v.signature);
    return std::optional<std::string>(std::string(d->begin(), d->end()));
  }();
  std::string high_s = sig_bytes;
  // S + L stays below 2^256 for a reduced S: the same point, not below L.
  {
    const uint8_t order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                               0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                               0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
    unsigned carry = 0;
    // Adds the two little-endian numbers byte by byte, with S starting at byte 32 of the
    // signature. For example 0xff + 0xed is 0x1ec: 0xec is stored and 1 is carried on. A verifier
    // that did not check the range of S would accept the result.
    for (int i = 0; i < 32; ++i) {
      unsigned sum = static_cast<uint8_t>(high_s[32 + i]) + order[i] + carry;
      high_s[32 + i] = static_cast<char>(sum & 0xff);
      carry = sum >> 8;
    }
  }
  std::string mismatch =
      "контрольная сумма не совпала: подпись обновления не сходится: пакет не от производителя";
  // Key faults have messages of their own, while signature faults come under the checksum error.
  // 32 bytes encode to 44 characters with one "=" at the end, so cutting to 43 removes just the
  // padding, and strict decoding refuses it. The byte 01 followed by zeros is a valid encoding of
  // the neutral point, refused for its small order. Well-formed signatures that do not fit share
  // one mismatch text.
  const TextRow rows[] = {
      {"as made", v.public_key, v.signature, ""},
      {"blanks around both", std::string(" \n") + v.public_key + "\t",
       std::string("\n") + v.signature + "\r\n", ""},
      {"key not base64", "not base64!", v.signature, "открытый ключ обновлений испорчен"},
      {"key without padding", std::string(v.public_key).substr(0, 43), v.signature,
       "открытый ключ обновлений испорчен"},
      {"key of 31 bytes", b64(std::string(31, 'a')), v.signature,
       "открытый ключ обновлений не 32 байта"},
      {"key not a point", b64(std::string(32, '\xff')), v.signature,
       "открытый ключ обновлений неверен"},
      {"key of small order", b64(std::string(1, '\x01') + std::string(31, '\0')), v.signature,
       "открытый ключ обновлений неверен"},
      {"signature not base64", v.public_key, "@@@@",
       "контрольная сумма не совпала: подпись обновления испорчена"},
      {"signature of 63 bytes", v.public_key, b64(sig_bytes.substr(0, 63)),
       "контрольная сумма не совпала: подпись обновления не 64 байта"},
      {"S not below L", v.public_key, b64(high_s), mismatch},
      {"R altered", v.public_key, b64(std::string(1, sig_bytes[0] ^ 1) + sig_bytes.substr(1)),
       mismatch},
      {"zero S", v.public_key, b64(sig_bytes.substr(0, 32) + std::string(32, '\0')), mismatch},
      {"another key", kContextVectors[0].public_key, v.signature, mismatch},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto result = verify(message, row.signature, row.key, v.context);
    if (row.error.empty()) {
      EXPECT_TRUE(result.ok()) << result.error().display();
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().display(), row.error);
    }
  }
}

TEST(UpdateSignature, TheBuiltInKeyIsAPointAndTheContext19Bytes) {
  EXPECT_EQ(kUpdateContext.size(), 19u);
  // The signature has the right length but cannot match, so the checks of the key are passed
  // before it fails. A Checksum error therefore shows that the built-in key was accepted, as a bad
  // key is reported differently.
  auto result = verify("x", b64(std::string(64, '\0')), kUpdatePublicKey, kUpdateContext);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind(), CoreError::Kind::Checksum);
}

}  // namespace
}  // namespace bm::diagnostics

/*
 * These tests check a store that keeps its secrets as one JSON object of strings in a single
 * AES-GCM file: a 12-byte nonce, the ciphertext, then a 16-byte tag. Python's cryptography package
 * reads and writes the same files, so the format is checked against a second implementation and
 * not just against itself. Other tests damage the file, change it through a second store object or
 * block the write, and then compare the exact error text and the bytes on disk. Those texts and
 * the layout are fixed here, so changing either in the store means changing these tests.
 */
#include "secrets/encrypted_file_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/support/child_process.h"
#include "core/support/files.h"
#include "core/support/run.h"
#include "core/support/temp_dir.h"
#include "encoding/base64.h"

namespace bm {
namespace {

namespace fs = std::filesystem;
using test::mode_bits;
using test::read_file;
using test::run;
using test::run_python;
using test::TempDir;
using test::write_file;

// Gives the same key for the same seed on each run. Seed 1 starts 1, 8, 15, and seed 2 starts 2,
// 9, 16, so the two keys differ in every byte.
secrets::Key key_of(uint8_t seed) {
  secrets::Key k;
  for (size_t i = 0; i < k.size(); ++i) k[i] = static_cast<uint8_t>(seed + i * 7);
  return k;
}

// Base64 lets raw key bytes, zeros included, pass as a command-line argument.
std::string key_b64(const secrets::Key& k) { return base64_encode(k.data(), k.size()); }

// Success gives an empty text, so comparing with an expected message also fails when the call
// unexpectedly succeeded.
std::string error_text(const Status& s) { return s ? "" : s.error().display(); }

template <class T>
std::string error_text(const Result<T>& r) {
  return r ? "" : r.error().display();
}

// Seals `plain` with Python's AESGCM and writes the file (nonce | ct | tag).
void python_write(const fs::path& file, const secrets::Key& key, const std::string& plain) {
  // The None argument means no associated data, and encrypt() returns the ciphertext with the tag
  // already appended.
  auto r = run_python(
      "import sys, os, base64\n"
      "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
      "key = base64.b64decode(sys.argv[1]); nonce = os.urandom(12)\n"
      "ct = AESGCM(key).encrypt(nonce, sys.argv[3].encode(), None)\n"
      "open(sys.argv[2], 'wb').write(nonce + ct)\n",
      {key_b64(key), file.string(), plain});
  ASSERT_EQ(r.status, 0);
}

// Opens the file with Python's AESGCM and prints the plaintext.
std::string python_read(const fs::path& file, const secrets::Key& key) {
  auto r = run_python(
      "import sys, base64, json\n"
      "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
      "key = base64.b64decode(sys.argv[1]); data = open(sys.argv[2], 'rb').read()\n"
      "plain = AESGCM(key).decrypt(data[:12], data[12:], None)\n"
      "sys.stdout.write(json.dumps(json.loads(plain), sort_keys=True))\n",
      {key_b64(key), file.string()});
  // EXPECT is used because ASSERT works only in functions that return void.
  EXPECT_EQ(r.status, 0);
  return r.out;
}

struct StoreFixture : ::testing::Test {
  TempDir tmp;
  // This folder is only named, not created: the first set() has to make it. The members build on
  // one another, so their order matters.
  fs::path dir = tmp.path() / "inst";
  fs::path file = dir / "secrets.bin";
  secrets::Key key = key_of(1);
  std::shared_ptr<EncryptedFileSecretStore> store =
      std::make_shared<EncryptedFileSecretStore>(file, key);
};

TEST_F(StoreFixture, NewInstanceReadsEmptyAndWritesOnlyOnSet) {
  auto got = run(store->get("cache-key"));
  ASSERT_TRUE(got) << error_text(got);
  EXPECT_FALSE(got->has_value());
  Status removed = run(store->remove("tokens:a"));
  EXPECT_TRUE(removed) << error_text(removed);
  EXPECT_FALSE(fs::exists(dir)) << "neither get nor a no-op remove may create anything";

  Status set = run(store->set("webdav-password", "pw"));
  ASSERT_TRUE(set) << error_text(set);
  std::string plain = R"({"webdav-password":"pw"})";
  // The plaintext is 24 bytes, so the file has 12 + 24 + 16 = 52. A blank written between tokens
  // would already break this.
  EXPECT_EQ(fs::file_size(file), 12 + plain.size() + 16);
  EXPECT_EQ(mode_bits(file), 0600u);
  EXPECT_FALSE(fs::exists(secrets::secrets_temp_path(file)));
  auto again = run(store->get("webdav-password"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->value_or("-"), "pw");
}

TEST_F(StoreFixture, PythonOpensWhatTheCoreWrote) {
  // The value is itself JSON with an escaped quote, so its quotes and backslash must be escaped
  // once more inside the outer object.
  ASSERT_TRUE(run(store->set("tokens:k1", R"({"access":"a\"b"})")));
  ASSERT_TRUE(run(store->set("proxy-password", "пароль\n")));
  EXPECT_EQ(python_read(file, key),
            R"({"proxy-password": "\u043f\u0430\u0440\u043e\u043b\u044c\n", )"
            R"("tokens:k1": "{\"access\":\"a\\\"b\"}"})");
}

TEST_F(StoreFixture, CoreOpensWhatPythonWrote) {
  // Python's open() does not create folders, and no set() has run yet to do so.
  fs::create_directories(dir);
  // Blanks around tokens are accepted and a repeated name keeps its last value.
  python_write(file, key, R"( { "cache-key" : "k1", "x": "first", "x": "пос" } )");
  auto got = run(store->get("x"));
  ASSERT_TRUE(got) << error_text(got);
  EXPECT_EQ(got->value_or("-"), "пос");
  auto ck = run(store->get("cache-key"));
  ASSERT_TRUE(ck);
  EXPECT_EQ(ck->value_or("-"), "k1");
}

TEST_F(StoreFixture, DamagedFilesGiveTheirTexts) {
  const std::string kDamaged = "файл секретов повреждён";
  const std::string kNotDecrypted =
      "файл секретов не расшифровался: ключ не тот или файл повреждён";
  ASSERT_TRUE(run(store->set("a", "1")));
  std::string good = read_file(file);

  struct Case {
    std::string name;
    std::string content;
    std::string expect_prefix;
  };
  std::string flipped = good;
  // Bytes 0 to 11 are the nonce, so byte 14 is the third byte of ciphertext. Changing one bit
  // there makes the tag check fail.
  flipped[14] ^= 0x01;
  // The lengths sit on the borders. Below 12 bytes there is no whole nonce, and the file counts as
  // damaged. From 12 to 27 bytes the nonce is there but not a full tag after it, as that takes 28,
  // and the decryption error is given.
  std::vector<Case> cases = {
      {"empty", "", kDamaged},
      {"11 bytes", good.substr(0, 11), kDamaged},
      {"12 bytes", good.substr(0, 12), kNotDecrypted},
      {"27 bytes", std::string(27, 'x'), kNotDecrypted},
      {"one bit changed", flipped, kNotDecrypted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(file, c.content);
    // A new store for each case has nothing in memory from the good file or from the case before.
    EncryptedFileSecretStore fresh(file, key);
    auto got = run(fresh.get("a"));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind(), CoreError::Kind::Message);
    EXPECT_EQ(error_text(got), c.expect_prefix);
    // A change never overwrites a file it cannot read.
    Status set = run(fresh.set("b", "2"));
    EXPECT_EQ(error_text(set), c.expect_prefix);
    EXPECT_EQ(read_file(file), c.content);
  }

  write_file(file, good);
  // A wrong key and altered bytes both show up as a failed tag, so they share one message.
  EncryptedFileSecretStore wrong_key(file, key_of(2));
  EXPECT_EQ(error_text(run(wrong_key.get("a"))), kNotDecrypted);
}

TEST_F(StoreFixture, PlaintextThatIsNotAnObjectOfStrings) {
  fs::create_directories(dir);
  // Each text is sealed with the right key, so decryption succeeds and the error must come from
  // parsing: a number, a null, an array, and text after the closing brace.
  for (std::string plain : {R"({"a":1})", R"({"a":null})", R"(["a"])", R"({"a":"1"} x)"}) {
    SCOPED_TRACE(plain);
    python_write(file, key, plain);
    EncryptedFileSecretStore fresh(file, key);
    std::string text = error_text(run(fresh.get("a")));
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    // The next check requires some detail after it.
    EXPECT_EQ(text.rfind("файл секретов: ", 0), 0u) << text;
    EXPECT_GT(text.size(), std::string("файл секретов: ").size());
  }
}

TEST_F(StoreFixture, RemovingTheLastSecretLeavesAnEmptyObject) {
  ASSERT_TRUE(run(store->set("a", "1")));
  ASSERT_TRUE(run(store->remove("a")));
  // The file stays, holding just the two bytes of {}: 12 + 2 + 16 = 30.
  EXPECT_EQ(fs::file_size(file), 12u + 2u + 16u);
  EXPECT_EQ(python_read(file, key), "{}");
}

TEST_F(StoreFixture, SameValueTwiceIsWrittenWithANewNonce) {
  ASSERT_TRUE(run(store->set("a", "1")));
  std::string first = read_file(file);
  ASSERT_TRUE(run(store->set("a", "1")));
  std::string second = read_file(file);
  // AES-GCM loses its protection when a nonce is repeated under one key, so even an unchanged
  // value needs a new one. The first 12 bytes are that nonce.
  EXPECT_NE(first.substr(0, 12), second.substr(0, 12));
  EXPECT_EQ(python_read(file, key), R"({"a": "1"})");
}

TEST_F(StoreFixture, ChangesOfAnotherStoreAreSeen) {
  EncryptedFileSecretStore other(file, key);
  ASSERT_TRUE(run(store->set("a", "1")));
  // This get makes the other store read the file once, before the two start to overtake each
  // other.
  ASSERT_EQ(run(other.get("a"))->value_or("-"), "1");
  // The other side rewrites the file; this side reads it again on its next get.
  ASSERT_TRUE(run(other.set("a", "2")));
  EXPECT_EQ(run(store->get("a"))->value_or("-"), "2");
  // And a change made here keeps what the other side wrote meanwhile.
  ASSERT_TRUE(run(other.set("b", "from-other")));
  // This store last read the file before b was added. It must read it again before writing, or b
  // would be lost.
  ASSERT_TRUE(run(store->set("c", "from-here")));
  EXPECT_EQ(run(other.get("b"))->value_or("-"), "from-other");
  EXPECT_EQ(run(other.get("c"))->value_or("-"), "from-here");
  // A removed file reads as empty.
  fs::remove(file);
  auto gone = run(store->get("a"));
  ASSERT_TRUE(gone);
  EXPECT_FALSE(gone->has_value());
}

TEST_F(StoreFixture, FailedWriteGivesItsErrorAndKeepsTheFile) {
  ASSERT_TRUE(run(store->set("a", "1")));
  std::string before = read_file(file);
  // A folder where the temporary file must go.
  fs::create_directories(secrets::secrets_temp_path(file));
  Status set = run(store->set("a", "2"));
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().kind(), CoreError::Kind::Io);
  // Opening a folder for writing fails with EISDIR, which is 21 on Linux.
  EXPECT_EQ(error_text(set), "ввод-вывод: Is a directory (os error 21)");
  EXPECT_EQ(read_file(file), before);
  // This process keeps its change until the file changes on disk.
  EXPECT_EQ(run(store->get("a"))->value_or("-"), "2");
  // A second store has no memory of the failed change, so it shows what is really on disk.
  EncryptedFileSecretStore other(file, key);
  EXPECT_EQ(run(other.get("a"))->value_or("-"), "1");
}

TEST_F(StoreFixture, FilesAreOwnerOnlyWhateverTheMask) {
  // A file created with mode 0666 would come out as 0644 under mask 022 and as 0666 under mask 0,
  // so only an explicit owner-only mode passes all three rounds.
  for (mode_t mask : {022, 077, 0}) {
    SCOPED_TRACE(mask);
    // The mask belongs to the whole process, so each round puts the old one back for the tests
    // that follow.
    mode_t old = ::umask(mask);
    ASSERT_TRUE(run(store->set("a", std::to_string(mask))));
    EXPECT_EQ(mode_bits(file), 0600u);
    EXPECT_EQ(mode_bits(secrets::secrets_lock_path(file)), 0600u);
    ::umask(old);
  }
}

}  // namespace
}  // namespace bm

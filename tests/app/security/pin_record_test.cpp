/*
 * Checks how a numeric code becomes a stored record and how stored text is read back. The tests
 * cover key derivation against published vectors, which codes are accepted, the exact text of a
 * new record, and the sorting of stored text into absent, record or damaged. Qt Test runs each
 * private slot as a test, and a slot with a _data twin runs once per row, taking its columns
 * through QFETCH. The slots share no state, so they can run in any order.
 */
#include "security/pin_record.h"

#include <QRegularExpression>
#include <QTest>

using brimsel::pinDerive;
using brimsel::PinRecord;
using brimsel::pinWellFormed;
using brimsel::StoredPin;

class PinRecordTest : public QObject {
  Q_OBJECT

 private slots:
  void derivesTheKnownVectors_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("salt");
    QTest::addColumn<int>("iterations");
    QTest::addColumn<QByteArray>("firstBlock");
    // The PBKDF2-HMAC-SHA-256 vectors of RFC 7914 section 11; the first
    // 32 bytes of each 64-byte key are its first block.
    QTest::newRow("passwd")
        << "passwd" << QByteArray("salt") << 1
        << QByteArray::fromHex("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc");
    QTest::newRow("Password")
        << "Password" << QByteArray("NaCl") << 80000
        << QByteArray::fromHex("4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56");
  }
  void derivesTheKnownVectors() {
    QFETCH(QString, password);
    QFETCH(QByteArray, salt);
    QFETCH(int, iterations);
    QFETCH(QByteArray, firstBlock);
    // Comparing the whole result also fixes its length at 32 bytes. Both sides go through toHex so
    // that a mismatch prints as readable text.
    QCOMPARE(pinDerive(password, salt, iterations).toHex(), firstBlock.toHex());
  }

  void wellFormedCodes_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("ok");
    QTest::newRow("four") << "1234" << true;
    QTest::newRow("eight") << "12345678" << true;
    QTest::newRow("three") << "123" << false;
    QTest::newRow("nine") << "123456789" << false;
    QTest::newRow("letter") << "12a4" << false;
    // These four characters are decimal digits to Unicode, so a check built on QChar::isDigit
    // would let them through. Only ASCII 0 to 9 count.
    QTest::newRow("arabic-indic digits") << QString::fromUtf8("١٢٣٤") << false;
    QTest::newRow("blank inside") << "12 34" << false;
  }
  void wellFormedCodes() {
    QFETCH(QString, code);
    QFETCH(bool, ok);
    QCOMPARE(pinWellFormed(code), ok);
  }

  void aNewRecordIsWrittenWithItsKeysInOrderAndMatchesOnlyItsCode() {
    const PinRecord record = PinRecord::create("2580");
    QCOMPARE(record.salt.size(), 16);
    QCOMPARE(record.iterations, 20000);
    QCOMPARE(record.fails, 0);
    const QString text = record.encode();
    // The hash and salt lengths follow from base64: 16 salt bytes are 128 bits, so 22 characters
    // and two pads; 32 hash bytes are 256 bits, so 43 characters and one pad. The pattern also
    // fixes the key order and the absence of blanks.
    QVERIFY2(QRegularExpression(R"(^\{"v":1,"salt":"[A-Za-z0-9+/]{22}==","it":20000,)"
                                R"("hash":"[A-Za-z0-9+/]{43}=","fails":0\}$)")
                 .match(text)
                 .hasMatch(),
             qPrintable(text));
    const auto back = PinRecord::decode(text);
    QVERIFY(back);
    QVERIFY(back->matches("2580"));
    QVERIFY(!back->matches("2581"));
    QVERIFY(!back->matches(""));
    // Two records of the same code must differ in salt, or equal codes would show as equal hashes.
    QVERIFY(PinRecord::create("2580").salt != record.salt);
  }

  void aRecordIsComparedWithItsOwnIterationCount() {
    const QByteArray salt("0123456789abcdef");
    // Three rounds instead of the 20000 that create uses: a match that derived with a fixed count
    // would get another hash and refuse 7777.
    const PinRecord record{salt, 3, pinDerive("7777", salt, 3), 2};
    const auto back = PinRecord::decode(record.encode());
    QVERIFY(back);
    QCOMPARE(back->iterations, 3);
    QCOMPARE(back->fails, 2);
    QVERIFY(back->matches("7777"));
  }

  void decoding_data() {
    QTest::addColumn<QString>("text");
    // An int column needs no metatype declared for the enum.
    QTest::addColumn<int>("kind");  // StoredPin::Kind
    QTest::addColumn<int>("fails");
    const int absent = int(StoredPin::Kind::kAbsent);
    const int record = int(StoredPin::Kind::kRecord);
    const int damaged = int(StoredPin::Kind::kDamaged);
    QTest::newRow("empty") << "" << absent << 0;
    // "AAAA" decodes to three bytes, so decoding does not insist on the 16 and 32 bytes that
    // create produces.
    QTest::newRow("whole") << R"({"v":1,"salt":"AAAA","it":5,"hash":"AAAA","fails":3})" << record
                           << 3;
    QTest::newRow("fails absent") << R"({"salt":"AAAA","it":5,"hash":"AAAA"})" << record << 0;
    QTest::newRow("fails null") << R"({"salt":"AAAA","it":5,"hash":"AAAA","fails":null})" << record
                                << 0;
    QTest::newRow("version ignored")
        << R"({"v":"x","salt":"AAAA","it":5,"hash":"AAAA"})" << record << 0;
    QTest::newRow("not json") << "{salt" << damaged << 0;
    QTest::newRow("array") << "[1]" << damaged << 0;
    QTest::newRow("salt not base64") << R"({"salt":"@@","it":5,"hash":"AAAA"})" << damaged << 0;
    QTest::newRow("salt a number") << R"({"salt":5,"it":5,"hash":"AAAA"})" << damaged << 0;
    QTest::newRow("hash missing") << R"({"salt":"AAAA","it":5})" << damaged << 0;
    QTest::newRow("it a text") << R"({"salt":"AAAA","it":"5","hash":"AAAA"})" << damaged << 0;
    QTest::newRow("it a fraction") << R"({"salt":"AAAA","it":5.5,"hash":"AAAA"})" << damaged << 0;
    QTest::newRow("it zero") << R"({"salt":"AAAA","it":0,"hash":"AAAA"})" << damaged << 0;
    // A missing or null count reads as 0, but one of the wrong type damages the whole record.
    QTest::newRow("fails a text") << R"({"salt":"AAAA","it":5,"hash":"AAAA","fails":"1"})"
                                  << damaged << 0;
  }
  void decoding() {
    QFETCH(QString, text);
    QFETCH(int, kind);
    QFETCH(int, fails);
    const StoredPin stored = StoredPin::read(text);
    QCOMPARE(int(stored.kind), kind);
    // decode yields a value for kRecord alone; empty text and damaged text both give nothing, and
    // only StoredPin tells them apart.
    QCOMPARE(bool(PinRecord::decode(text)), kind == int(StoredPin::Kind::kRecord));
    if (stored.kind == StoredPin::Kind::kRecord) QCOMPARE(stored.record.fails, fails);
  }

  void nothingStoredIsNoCode() {
    QCOMPARE(StoredPin::read(std::nullopt).kind, StoredPin::Kind::kAbsent);
  }
};

// Q_OBJECT sits in a .cpp here, so moc's code for the class has to be included below it.
QTEST_GUILESS_MAIN(PinRecordTest)
#include "pin_record_test.moc"

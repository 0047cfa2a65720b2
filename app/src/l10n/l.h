#pragma once

#include <QObject>
#include <QString>
#include <QTranslator>
#include <memory>

namespace brimsel {

// Makes the compiled catalogues (":/i18n/brimsel_<language>.qm") available;
// any thread, any number of times.
void loadCatalogueResources();

// The app's catalogue of texts for one language, "en" or "ru". Texts without
// values are translated where they are shown (qsTr in QML); every text that
// takes values is a method here. The texts live in the Qt Linguist catalogues
// app/i18n/brimsel_<language>.ts (the English one holds only plural forms),
// built into the program's resources.
//
// Each catalogue reads its own compiled file, so an English and a Russian
// catalogue can be used side by side and neither depends on the translators
// installed in the application. Counts are written as plain digits without
// grouping; the plural form follows the language's rules for integers
// (Russian: one, few, many), and a message that gives a zero form uses it for 0
// only. Texts passed in are inserted unchanged.
//
// Other code adds its messages here as one more method (source text in the
// "L" context, translation in both .ts files), or keeps them in its own
// context and asks `translate` for them.
class L : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString localeName READ localeName CONSTANT)

 public:
  // The catalogue of the language code "en" or "ru"; null for any other.
  static std::unique_ptr<L> lookup(const QString& code);
  // Whether the language of `locale` ("ru", "en_GB", "ru-RU") has a
  // catalogue.
  static bool supports(const QString& locale);

  const QString& localeName() const { return localeName_; }

  // The translation of `source` in `context` (and `disambiguation`), or
  // `source` itself when the catalogue has none. With `n` given (0 or more)
  // the plural form for n, with "%n" replaced by n. Called with literal texts
  // so that lupdate finds them.
  QString translate(const char* context, const char* source, const char* disambiguation = nullptr,
                    int n = -1) const;

  Q_INVOKABLE QString sizeBytes(const QString& v) const;
  Q_INVOKABLE QString sizeKb(const QString& v) const;
  Q_INVOKABLE QString sizeMb(const QString& v) const;
  Q_INVOKABLE QString sizeGb(const QString& v) const;
  Q_INVOKABLE QString filesItemsCount(int n) const;
  Q_INVOKABLE QString bulkTrashConfirm(int n) const;
  Q_INVOKABLE QString bulkTrashed(int n) const;
  Q_INVOKABLE QString bulkMoved(int n, const QString& folder) const;
  Q_INVOKABLE QString bulkCopied(int n, const QString& folder) const;
  Q_INVOKABLE QString placeLinksN(int n) const;
  Q_INVOKABLE QString linkDays(int n) const;
  Q_INVOKABLE QString viewsTimes(int n) const;
  Q_INVOKABLE QString pairFilesTracked(int n) const;
  Q_INVOKABLE QString shareInFiles(int n) const;
  Q_INVOKABLE QString ignoreCount(int n) const;
  Q_INVOKABLE QString offlineFavoritesCount(int n, const QString& size) const;
  // The label of a history event's kind: the kind itself when known, else
  // the part after its last ".", else the generic "Action".
  Q_INVOKABLE QString sdEventKind(const QString& kind) const;
  Q_INVOKABLE QString shareInUnreadable(int n) const;
  Q_INVOKABLE QString shareInUploadedOne(const QString& name, const QString& folder) const;
  Q_INVOKABLE QString shareInUploaded(int uploaded, int given, const QString& folder) const;
  Q_INVOKABLE QString syncStateChecked(const QString& date) const;
  Q_INVOKABLE QString syncStateSyncing(int done, int total) const;

 private:
  explicit L(QString localeName);

  QString localeName_;
  QTranslator translator_;
};

}  // namespace brimsel

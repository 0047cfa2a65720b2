#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <vector>

#include "browser/rows_model.h"

namespace brimsel {

class L;

// A folder of the user's home that the local picker offers.
struct LocalRoot {
  QString name;
  QString folder;
};

// The roots that exist under `home`, in the order Documents, Downloads,
// Pictures, Videos, Music; none when `home` is empty.
std::vector<LocalRoot> localRoots(const L& l, const QString& home);
// The same under the environment's HOME.
std::vector<LocalRoot> auroraLocalRoots(const L& l);

// Whether a file name is a photo or video by its extension (any case; a
// name without one, or whose only dot is its first character, is not).
bool isMediaName(const QString& name);

// One listed child of the open folder.
struct LocalEntry {
  QString path;
  QString name;
  bool dir = false;
  qint64 size = 0;
  QDateTime modified;
};

// A folder's children as the picker shows them: hidden names, and anything
// that is neither a folder nor a regular file once links are followed (a
// broken link, a pipe, a device), left out; in `media` mode only photo and
// video files; folders first by name, then files by name, or in `media`
// mode newest first. False when the folder cannot be listed.
bool listLocalFolder(const QString& folder, bool media, std::vector<LocalEntry>& out);

// The backend of the local file picker: the roots as chips, the open folder
// (a root or a sub-folder below it) listed directly on the UI thread at each
// move, and the ticked files, kept in ticking order across folders and
// roots. `finished` hands back the ticked paths, or an empty list when the
// user closed it. UI thread.
class LocalPickerController : public QObject {
  Q_OBJECT
  Q_PROPERTY(brimsel::L* l READ catalogue WRITE setCatalogue NOTIFY changed)
  Q_PROPERTY(bool media READ media CONSTANT)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(bool atRoot READ atRoot NOTIFY changed)
  Q_PROPERTY(int rootIndex READ rootIndex NOTIFY changed)
  Q_PROPERTY(QStringList rootNames READ rootNames CONSTANT)
  Q_PROPERTY(bool noAccess READ noAccess NOTIFY changed)
  Q_PROPERTY(int selectedCount READ selectedCount NOTIFY changed)
  Q_PROPERTY(QString uploadText READ uploadText NOTIFY changed)
  Q_PROPERTY(brimsel::RowsModel* entries READ entries CONSTANT)

 public:
  LocalPickerController(std::vector<LocalRoot> roots, bool media, QObject* parent = nullptr);

  L* catalogue() const { return l_; }
  void setCatalogue(L* l);
  bool media() const { return media_; }
  QString title() const;
  bool atRoot() const { return stack_.isEmpty(); }
  int rootIndex() const { return root_; }
  QStringList rootNames() const;
  bool noAccess() const { return roots_.empty() || noAccess_; }
  int selectedCount() const { return static_cast<int>(selection_.size()); }
  QString uploadText() const;
  const QStringList& selection() const { return selection_; }
  RowsModel* entries() const { return entries_; }
  const std::vector<LocalEntry>& listed() const { return listed_; }
  QString openFolder() const;

  Q_INVOKABLE void chooseRoot(int index);
  // A tap on a row: opens a folder, ticks or unticks a file.
  Q_INVOKABLE void tap(int row);
  Q_INVOKABLE void up();
  // The back gesture: up inside a sub-folder, closes at a root.
  Q_INVOKABLE void back();
  Q_INVOKABLE void upload();
  Q_INVOKABLE void close();

 signals:
  void changed();
  void finished(const QStringList& paths);

 private:
  void load();
  void rebuild();
  void finish(const QStringList& paths);

  std::vector<LocalRoot> roots_;
  bool media_;
  QPointer<L> l_;
  int root_ = 0;
  QStringList stack_;
  QStringList selection_;
  std::vector<LocalEntry> listed_;
  bool noAccess_ = false;
  bool finished_ = false;
  RowsModel* entries_;
};

}  // namespace brimsel

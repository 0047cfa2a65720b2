#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>

#include "browser/files_browser.h"
#include "browser/rows_model.h"
#include "files/upload_shared.h"

namespace brimsel {

class AppState;
class L;

// The places a folder picker offers: the ready personal, shared and teams
// places, in the browser's order.
std::vector<Place> pickerPlaces(const FilesBrowser& browser);
// Sorts folder nodes by name compared in lower case (code-unit order, no
// locale collation), keeping the order of equal names.
void sortByLowerName(NodeList& nodes);

// What a folder is picked for.
enum class PickPurpose { copy, move, upload, shortcut };
std::optional<PickPurpose> pickPurposeOf(const QString& name);

// The backend of the folder picker: its own browser, the places that can
// hold the item (ready personal, shared and teams places), the subfolders of
// the open location that may take it, and why the open folder cannot. It
// creates nothing and runs no file operation: `finished` hands back the
// chosen folder ({id, name}) or null. UI thread only.
class FolderPickerController : public QObject {
  Q_OBJECT
  Q_PROPERTY(brimsel::L* l READ catalogue WRITE setCatalogue NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
  Q_PROPERTY(bool atPlaces READ atPlaces NOTIFY changed)
  Q_PROPERTY(QString body READ body NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool folderOpen READ folderOpen NOTIFY changed)
  Q_PROPERTY(QString blocked READ blocked NOTIFY changed)
  Q_PROPERTY(QString buttonText READ buttonText NOTIFY changed)
  Q_PROPERTY(brimsel::RowsModel* places READ places CONSTANT)
  Q_PROPERTY(brimsel::RowsModel* folders READ folders CONSTANT)
  Q_PROPERTY(bool dismissed READ dismissed NOTIFY changed)

 public:
  // `placing`: the node map of what is placed ({"id", "name"} and, for a
  // move, "parent_id"); `exclude`: ids never offered.
  FolderPickerController(std::unique_ptr<FilesBrowser> browser, Json placing, PickPurpose purpose,
                         QSet<QString> exclude = {}, QObject* parent = nullptr);
  ~FolderPickerController() override;

  L* catalogue() const { return l_; }
  void setCatalogue(L* l);
  FilesBrowser* browser() const { return browser_.get(); }

  QString title() const;
  // The open location's name, or "Browse" at the places.
  QString subtitle() const;
  bool atPlaces() const { return browser_->crumbs().empty(); }
  // "error", "loading", "folders" or "places".
  QString body() const;
  QString errorText() const { return browser_->error().value_or(QString()); }
  bool folderOpen() const;
  // Why the open folder cannot take the item; empty when it can.
  QString blocked() const;
  QString buttonText() const;
  RowsModel* places() const { return places_; }
  RowsModel* folders() const { return folders_; }
  const std::vector<Place>& shownPlaces() const { return shownPlaces_; }
  const NodeList& shownFolders() const { return shownFolders_; }

  Q_INVOKABLE void openPlace(int row);
  Q_INVOKABLE void openFolder(int row);
  // The back control and gesture: up one level, or closes with no folder at
  // the places.
  Q_INVOKABLE void back();
  Q_INVOKABLE void choose();
  Q_INVOKABLE void close();
  // The app lock takes the page away: it finishes with no folder, as
  // `close` does, but marked `dismissed`, which is no answer of the user's.
  Q_INVOKABLE void dismiss();
  bool dismissed() const { return dismissed_; }

 signals:
  void changed();
  // The chosen folder as {id, name}, or null when the user left.
  void finished(const QVariant& folder);

 private:
  void rebuild();
  void finish(const QVariant& folder);

  std::unique_ptr<FilesBrowser> browser_;
  Json placing_;
  PickPurpose purpose_;
  QSet<QString> exclude_;
  QPointer<L> l_;
  std::vector<Place> shownPlaces_;
  NodeList shownFolders_;
  RowsModel* places_;
  RowsModel* folders_;
  bool finished_ = false;
  bool dismissed_ = false;
};

// Opens folder pickers for code that waits for a folder (the share host, the
// Files page): each request makes a controller or takes the caller's and
// announces it, the app's root pushes the picker page over the whole app,
// and the request ends when the page finishes. UI thread only.
class FolderPicks : public QObject {
  Q_OBJECT
 public:
  explicit FolderPicks(QObject* parent = nullptr);

  void setCatalogue(std::function<L*()> catalogue) { catalogue_ = std::move(catalogue); }
  QCoro::Task<FolderPick> pick(QPointer<AppState> state, Json placing, PickPurpose purpose,
                               QSet<QString> exclude = {});
  // QML's side: starts a pick whose page finishes on its own.
  Q_INVOKABLE void open(brimsel::AppState* state, const QVariantMap& placing,
                        const QString& purpose);
  // The share host's picker: an upload into the live app state's drive.
  FolderPicker uploadPicker(std::function<AppState*()> state);
  // Lays a picker that its maker awaits (the Files page's) over the whole
  // app; the maker keeps it and ends it.
  Q_INVOKABLE void show(brimsel::FolderPickerController* picker);

 signals:
  // The page to show; it is deleted once it finished.
  void requested(brimsel::FolderPickerController* picker);

 private:
  std::function<L*()> catalogue_;
};

}  // namespace brimsel

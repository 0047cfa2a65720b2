#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "browser/files_browser.h"
#include "browser/rows_model.h"
#include "state/app_state.h"

namespace brimsel {

class AppState;
class FileOpener;
class L;

// The backend of the Files tab: one browser per page, the body state it
// shows, the top bar's controls, selection mode, the busy flag around a
// fetch, and opening nodes (folders in the browser, files fetched and then
// shown in a viewer or handed to another application). The QML page binds
// to its properties and calls its invokables. UI thread only; after the page
// has gone (`dispose`) running work shows and opens nothing.
class FilesPageController : public QObject {
  Q_OBJECT
  Q_PROPERTY(brimsel::AppState* appState READ appState WRITE setAppState NOTIFY changed)
  Q_PROPERTY(brimsel::L* l READ catalogue WRITE setCatalogue NOTIFY changed)
  Q_PROPERTY(QString body READ body NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool atRoot READ atRoot NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(bool showEmptyTrash READ showEmptyTrash NOTIFY changed)
  Q_PROPERTY(bool showViewControls READ showViewControls NOTIFY changed)
  Q_PROPERTY(bool showSelect READ showSelect NOTIFY changed)
  Q_PROPERTY(bool iconsView READ iconsView NOTIFY changed)
  Q_PROPERTY(bool selecting READ selecting NOTIFY changed)
  Q_PROPERTY(int selectedCount READ selectedCount NOTIFY changed)
  Q_PROPERTY(QString selectedText READ selectedText NOTIFY changed)
  Q_PROPERTY(bool allSelected READ allSelected NOTIFY changed)
  Q_PROPERTY(bool offline READ offline NOTIFY changed)
  Q_PROPERTY(QString emptyKind READ emptyKind NOTIFY changed)
  Q_PROPERTY(bool showHint READ showHint NOTIFY changed)
  Q_PROPERTY(QString countText READ countText NOTIFY changed)
  Q_PROPERTY(bool showUpload READ showUpload NOTIFY changed)
  Q_PROPERTY(bool uploading READ uploading NOTIFY changed)
  Q_PROPERTY(QString uploadText READ uploadText NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY changed)
  Q_PROPERTY(brimsel::RowsModel* places READ places CONSTANT)
  Q_PROPERTY(brimsel::RowsModel* items READ items CONSTANT)

 public:
  explicit FilesPageController(QObject* parent = nullptr);
  ~FilesPageController() override;

  AppState* appState() const { return state_; }
  // The first state given makes the browser and loads the root.
  void setAppState(AppState* state);
  // A browser made by the caller (tests), loaded at once.
  void setBrowser(std::unique_ptr<FilesBrowser> browser, std::shared_ptr<FileOpener> opener);
  L* catalogue() const { return l_; }
  void setCatalogue(L* l);
  FilesBrowser* browser() const { return browser_.get(); }

  // "error", "loading", "root", "empty", "nothing" (the filter hides every
  // item) or "items".
  QString body() const { return body_; }
  QString errorText() const;
  bool atRoot() const;
  QString title() const;
  bool showEmptyTrash() const;
  bool showViewControls() const;
  bool showSelect() const;
  bool iconsView() const { return FilesBrowser::iconsView; }
  bool selecting() const { return selection_.has_value(); }
  int selectedCount() const { return selection_ ? static_cast<int>(selection_->size()) : 0; }
  QString selectedText() const;
  bool allSelected() const;
  bool offline() const;
  // "trash", "list" or "folder": which empty text the body shows.
  QString emptyKind() const;
  bool showHint() const;
  QString countText() const;
  bool showUpload() const;
  bool uploading() const;
  QString uploadText() const;
  bool busy() const { return busy_; }
  QString filter() const { return filter_; }
  void setFilter(const QString& text);
  RowsModel* places() const { return places_; }
  RowsModel* items() const { return items_; }

  Q_INVOKABLE void retry();
  Q_INVOKABLE void tapPlace(int row);
  // A tap on a row or cell: toggles it in selection mode, else opens it.
  Q_INVOKABLE void tapItem(int row);
  Q_INVOKABLE void wantThumb(int row);
  Q_INVOKABLE void up();
  // The system back gesture; false when the page should close as usual.
  Q_INVOKABLE bool back();
  Q_INVOKABLE void toggleView();
  Q_INVOKABLE void startSelection();
  Q_INVOKABLE void cancelSelection();
  Q_INVOKABLE void selectAllOrNone();
  // A node handed back by the search, or named by a notification.
  Q_INVOKABLE void openNode(const QVariantMap& node);
  Q_INVOKABLE void openById(const QVariantMap& node);
  // The viewers' side: a text file's content (bytes that are no UTF-8 as
  // replacement characters, or the failure's message) and the share sheet.
  Q_INVOKABLE QString readText(const QString& path) const;
  Q_INVOKABLE void share(const QString& path);
  Q_INVOKABLE void dispose();

  // Awaitable forms for tests.
  QCoro::Task<> tap(Json node);
  QCoro::Task<> openByIdTask(Json node);
  QCoro::Task<std::optional<QString>> fetch(Json node);

 signals:
  void changed();
  // A short message at the bottom of the screen; `ms` how long it stays (0:
  // the screen's own time).
  void message(const QString& text, int ms);
  // A viewer to push: "image", "pdf" or "text".
  void viewerRequested(const QString& kind, const QString& path, const QString& name);

 private:
  void rebuild();
  void show(const QString& text, int ms = 0);
  QString errorMessage(const AppError& error) const;
  QCoro::Task<> preview(QString path, QString name);
  QVariantMap rowOf(const Json& node) const;

  QPointer<AppState> state_;
  QPointer<L> l_;
  std::unique_ptr<FilesBrowser> browser_;
  std::shared_ptr<FileOpener> opener_;
  QString filter_;
  bool busy_ = false;
  std::optional<QSet<QString>> selection_;
  NodeList visible_;
  QString body_ = QStringLiteral("loading");
  RowsModel* places_;
  RowsModel* items_;
  bool disposed_ = false;
};

}  // namespace brimsel

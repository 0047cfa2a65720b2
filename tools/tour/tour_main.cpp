// brimsel_tour: the app started as `brimsel` starts, then walked through the
// steps of the step files given (steps.json, then each screen family's
// steps-*.json) with a screenshot after each, into BM_TOUR_DIR. Used by
// scripts/run against the devserver.
#include <qcoro/qcorotimer.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>

#include "browser/files_page.h"
#include "shell/app_start.h"
#include "shell/register_types.h"

namespace {

// Every object below `root`, visual children included.
void walk(QObject* root, const std::function<bool(QObject*)>& visit) {
  QList<QObject*> pending{root};
  QSet<QObject*> seen;
  while (!pending.isEmpty()) {
    QObject* object = pending.takeFirst();
    if (!object || seen.contains(object)) continue;
    seen.insert(object);
    if (visit(object)) return;
    pending.append(object->children());
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
      for (QQuickItem* child : item->childItems()) pending.append(child);
    }
  }
}

QObject* find(QQuickWindow* window, const std::function<bool(QObject*)>& match) {
  QObject* found = nullptr;
  walk(window->contentItem(), [&](QObject* object) {
    auto* item = qobject_cast<QQuickItem*>(object);
    if (match(object) && (!item || item->isVisible())) found = object;
    return found != nullptr;
  });
  return found;
}

QObject* named(QQuickWindow* window, const QString& name) {
  return find(window, [&](QObject* o) { return o->objectName() == name; });
}

brimsel::FilesPageController* files(QQuickWindow* window) {
  return qobject_cast<brimsel::FilesPageController*>(
      find(window, [](QObject* o) { return o->objectName() == "filesController"; }));
}

// A step's text with "$BM_TOUR_SERVER" replaced by the address of the
// server the app was signed in to.
QString expanded(QString text) {
  return text.replace(QStringLiteral("$BM_TOUR_SERVER"), qEnvironmentVariable("BM_TOUR_SERVER"));
}

// Merges `changes` into the server's policy through its control API (a null
// value drops the key); false when the server did not take it.
bool changePolicy(const QJsonObject& changes) {
  QNetworkAccessManager network;
  network.setProxy(QNetworkProxy::NoProxy);
  const QUrl url(qEnvironmentVariable("BM_TOUR_SERVER") + "/_control/policy");
  // Waits up to 10 s for the answer; whether it came without an error.
  auto answered = [](QNetworkReply* reply) {
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    if (!reply->isFinished()) loop.exec();
    return reply->isFinished() && reply->error() == QNetworkReply::NoError;
  };
  std::unique_ptr<QNetworkReply> read(network.get(QNetworkRequest(url)));
  if (!answered(read.get())) return false;
  QJsonObject policy = QJsonDocument::fromJson(read->readAll()).object();
  for (auto it = changes.begin(); it != changes.end(); ++it) {
    if (it.value().isNull())
      policy.remove(it.key());
    else
      policy[it.key()] = it.value();
  }
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  std::unique_ptr<QNetworkReply> written(network.post(request, QJsonDocument(policy).toJson()));
  return answered(written.get());
}

bool act(QQuickWindow* window, const QJsonObject& action) {
  if (action.contains("policy")) return changePolicy(action["policy"].toObject());
  if (action.contains("type")) {
    // As typed by the user: the field's edit handler runs.
    const QJsonArray pair = action["type"].toArray();
    QObject* target = named(window, pair[0].toString());
    return target && target->setProperty("text", expanded(pair[1].toString())) &&
           QMetaObject::invokeMethod(target, "textEdited");
  }
  if (action.contains("click")) {
    QObject* target = named(window, action["click"].toString());
    if (!target) return false;
    // A tab or another checkable button changes only when it is checked.
    if (target->property("checkable").toBool()) target->setProperty("checked", true);
    return QMetaObject::invokeMethod(target, "clicked");
  }
  if (action.contains("text")) {
    const QJsonArray pair = action["text"].toArray();
    QObject* target = named(window, pair[0].toString());
    return target && target->setProperty("text", pair[1].toString());
  }
  if (action.contains("back")) {
    QObject* page = named(window, "FilesPage");
    return page && QMetaObject::invokeMethod(page, "back");
  }
  if (action.contains("close")) {
    // A sheet or dialog put away as its outside tap would.
    QObject* target = named(window, action["close"].toString());
    return target && QMetaObject::invokeMethod(target, "close");
  }
  if (action.contains("more")) {
    // The More button of the listed node shown under that name.
    brimsel::FilesPageController* controller = files(window);
    if (!controller) return false;
    for (const auto& row : controller->items()->rows()) {
      if (row.value("name").toString() != action["more"].toString()) continue;
      QObject* button = named(window, "more-" + row.value("id").toString());
      return button && QMetaObject::invokeMethod(button, "clicked");
    }
    return false;
  }
  if (action.contains("tapNode")) {
    brimsel::FilesPageController* controller = files(window);
    if (!controller) return false;
    const auto& rows = controller->items()->rows();
    for (int i = 0; i < rows.size(); ++i) {
      if (rows[i].value("name").toString() == action["tapNode"].toString()) {
        controller->tapItem(i);
        return true;
      }
    }
  }
  return false;
}

bool ready(QQuickWindow* window, const QJsonObject& step) {
  if (step.contains("until") && !named(window, step["until"].toString())) return false;
  if (step.contains("untilPrefix")) {
    const QString prefix = step["untilPrefix"].toString();
    const bool any = find(window, [&](QObject* o) {
      return o->objectName().startsWith(prefix) && o->objectName() != prefix + "field";
    });
    if (!any) return false;
  }
  if (step.contains("body")) {
    brimsel::FilesPageController* controller = files(window);
    if (!controller || controller->body() != step["body"].toString()) return false;
  }
  return true;
}

// The actions in order, each given a moment to take effect.
QCoro::Task<> actAll(QQuickWindow* window, QString step, QJsonArray actions) {
  for (const QJsonValue& action : actions) {
    if (!act(window, action.toObject()))
      std::fprintf(stderr, "tour: %s: an action found nothing to act on\n", qPrintable(step));
    QTimer pause;
    pause.start(300);
    co_await pause;
  }
}

QCoro::Task<bool> waitFor(QQuickWindow* window, QJsonObject step) {
  for (int i = 0; i < 300; ++i) {
    if (ready(window, step)) co_return true;
    QTimer tick;
    tick.start(100);
    co_await tick;
  }
  co_return false;
}

QCoro::Task<int> runTour(QQmlApplicationEngine* engine, QStringList stepsPaths, QString outDir) {
  // The files' steps run one after the other, numbered on across the files.
  QJsonArray steps;
  for (const QString& stepsPath : stepsPaths) {
    QFile file(stepsPath);
    if (!file.open(QIODevice::ReadOnly)) {
      std::fprintf(stderr, "tour: cannot read %s\n", qPrintable(stepsPath));
      co_return 2;
    }
    for (const QJsonValue& step :
         QJsonDocument::fromJson(file.readAll()).object()["steps"].toArray())
      steps.append(step);
  }
  QDir().mkpath(outDir);
  auto* window = qobject_cast<QQuickWindow*>(engine->rootObjects().value(0));
  if (!window) co_return 2;
  int failures = 0;
  int number = 0;
  for (const QJsonValue& value : steps) {
    const QJsonObject step = value.toObject();
    const QString name = step["name"].toString();
    co_await actAll(window, name, step["do"].toArray());
    if (step.contains("then")) {
      // The "then" actions wait for the step's "ready" object and body.
      QJsonObject first;
      if (step.contains("ready")) first["until"] = step["ready"];
      if (step.contains("body")) first["body"] = step["body"];
      co_await waitFor(window, first);
      co_await actAll(window, name, step["then"].toArray());
    }
    QJsonObject last = step;
    if (step.contains("then")) last.remove("body");
    const bool shown = co_await waitFor(window, last);
    QTimer settle;
    settle.start(step["ms"].toInt(300));
    co_await settle;
    const QString path =
        QString("%1/%2-%3.png").arg(outDir).arg(++number, 2, 10, QChar('0')).arg(name);
    window->grabWindow().save(path);
    std::printf("  %s %s\n", shown ? "shot" : "shot (not ready in 30 s)", qPrintable(path));
    if (!shown) ++failures;
  }
  co_return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication::setOrganizationName(QStringLiteral("ru.hesparo"));
  QGuiApplication::setApplicationName(QStringLiteral("brimsel"));
  QGuiApplication application(argc, argv);
  QQuickStyle::setStyle(QStringLiteral("Material"));
  brimsel::registerAppTypes();
  brimsel::AppStart app;
  app.context = brimsel::systemContext();
  QStringList steps;
  for (int i = 1; i < argc; ++i) steps << QString::fromLocal8Bit(argv[i]);
  const QString out = qEnvironmentVariable("BM_TOUR_DIR", QStringLiteral("tour"));
  int code = 1;
  [](brimsel::AppStart& app, QStringList steps, QString out, int& code) -> QCoro::Task<> {
    co_await brimsel::startApp(app, 1.0);
    code = co_await runTour(app.engine.get(), steps, out);
    QGuiApplication::exit(code);
  }(app, steps, out, code);
  QGuiApplication::exec();
  std::fflush(nullptr);
  std::_Exit(code);
}

// Starts the app's shell the way the program does, over the library given
// (real core or fake), and prints the milliseconds from process start to the
// first frame and to the first status. Run by bench/app/startup.sh.
#include <sys/times.h>
#include <time.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <cstdio>

#include "fake_core_client.h"
#include "fake_platform.h"
#include "servers/servers.h"
#include "shell/app_start.h"
#include "shell/register_types.h"
#include "state/app_state.h"

namespace {

// Milliseconds since this process was started by the kernel.
double sinceExec() {
  // Index 21 from zero is the kernel's start time of the process, in clock ticks since boot; the
  // boot-time clock counts from the same origin, including time in suspend. At 100 ticks a second,
  // a start of 500000 is 5000 s, so a clock of 5000.25 s gives 250 ms. Splitting at spaces relies
  // on a program name without spaces, as the name is an earlier field.
  QFile stat("/proc/self/stat");
  stat.open(QIODevice::ReadOnly);
  const QList<QByteArray> fields = stat.readAll().split(' ');
  const double startTicks = fields.value(21).toDouble();
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  const double ticks = sysconf(_SC_CLK_TCK);
  return (now.tv_sec + now.tv_nsec / 1e9 - startTicks / ticks) * 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  // The style has to be chosen before any QML that imports the controls is loaded.
  QQuickStyle::setStyle(QStringLiteral("Material"));
  brimsel::registerAppTypes();
  const bool fake = argc > 1 && QByteArray(argv[1]) == "fake";
  brimsel::testing::TestPlatform t;
  std::unique_ptr<brimsel::testing::FakeCore> fakeCore;
  if (fake) {
    fakeCore = std::make_unique<brimsel::testing::FakeCore>();
    fakeCore->load(QStringLiteral("mock_account"));
  } else {
    t.context->libraryPath = QStringLiteral(BM_FFI_LIB);
  }
  brimsel::Servers servers(brimsel::appStateFactory(t.context),
                           brimsel::Servers::defaultRegistry(t.dataRoot()), t.platform);
  double firstFrame = -1;
  double firstStatus = -1;
  QQuickView view;
  // Connected before the view is shown so that the first frame isn't missed; the signal comes with
  // each frame, and the test keeps only the first time.
  QObject::connect(&view, &QQuickWindow::frameSwapped, [&] {
    if (firstFrame < 0) firstFrame = sinceExec();
  });
  auto loaded = servers.load();
  QObject::connect(&servers, &brimsel::Servers::changed, [] {});
  // Set before the source is loaded, so that bindings find registry when they are first evaluated.
  view.rootContext()->setContextProperty("registry", &servers);
  view.setSource(QUrl(QStringLiteral("qrc:/qml/shell/BrimselApp.qml")));
  view.rootObject()->setProperty("servers", QVariant::fromValue(&servers));
  view.resize(420, 760);
  view.show();
  QElapsedTimer guard;
  guard.start();
  // Ends when both times are known or after 10 seconds; a time never reached is printed as -1.0. A
  // status error counts as the first status too, so a core that answers with a failure doesn't
  // hold the probe until the limit.
  while ((firstFrame < 0 || firstStatus < 0) && guard.elapsed() < 10000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    brimsel::AppState* state = servers.appState();
    if (firstStatus < 0 && state && (state->hasStatus() || state->statusError())) {
      firstStatus = sinceExec();
    }
  }
  std::printf("first_frame_ms %.1f first_status_ms %.1f\n", firstFrame, firstStatus);
  std::fflush(nullptr);
  std::_Exit(0);
}

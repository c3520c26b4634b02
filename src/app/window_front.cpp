#include "app/window_front.h"

#include <signal.h>

#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <filesystem>
#include <iostream>
#include <string_view>

#include "app/main_window.h"
#include "app/notifier.h"
#include "cli/host_testing.h"
#include "cli/signal_pipe.h"
#include "platform/port_pair.h"
#include "platform/port_setup.h"

namespace krv {

namespace {

// Ends a pair this run created on every way out.
struct PairGuard {
  int pid = -1;
  ~PairGuard() { endPortPair(pid); }
};

}  // namespace

bool useSpanishDialogs(QApplication& app) {
  // The serial port's texts too: they reach the status area when a port
  // goes away.
  bool base = false;
  for (const char* part : {"qtbase", "qtserialport"}) {
    auto* translator = new QTranslator(&app);
    if (translator->load(QLocale(QLocale::Spanish), QString::fromLatin1(part), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(translator)) {
      base = base || part == std::string_view("qtbase");
    } else {
      delete translator;
    }
  }
  return base;
}

int runWindow(QApplication& app, const Options& options) {
  app.setApplicationName(QString::fromLatin1(kAppTitle));
  // Ties the window to krvsim.desktop, its name and icon (the Wayland app id).
  QGuiApplication::setDesktopFileName(QStringLiteral("krvsim"));
  useSpanishDialogs(app);
  HostTesting testing;
  if (const std::string why = testing.open(options); !why.empty()) {
    std::cerr << why << '\n';
    return 1;
  }
  PairGuard pair;
  if (options.createPair) {
    const PortPairResult made = createPortPair(options.dir, /*detached=*/false);
    if (!made.ok) {
      std::cerr << made.message << '\n';
      return 1;
    }
    pair.pid = made.pid;
    std::cerr << "host port: "
              << std::filesystem::absolute(portPairPaths(options.dir).hostEnd).string() << '\n';
  }

  Notifier notifier;
  WindowConfig config;
  config.dir = options.dir;
  config.device =
      QString::fromStdString(options.port.empty() ? printerDevice(options.dir) : options.port);
  config.programDir = QCoreApplication::applicationDirPath().toStdString();
  config.baud = options.baud;
  config.journalFile = testing.journalFile();
  if (options.createPair) {
    config.hostPort = QString::fromStdString(
        std::filesystem::absolute(portPairPaths(options.dir).hostEnd).string());
  }
  MainWindow window(std::move(config), notifier);
  testing.attach(options, window.serialLine(), window.simulator());
  window.FormCreate();
  window.show();

  // A window ended from a terminal or a service manager closes as if the
  // user had closed it: the pair is ended and --save-on-exit honoured.
  // SIGUSR1 saves, as "Guardar" does and as it does headless.
  SignalPipe signalPipe({SIGINT, SIGTERM, SIGHUP, SIGUSR1});
  QObject::connect(&signalPipe, &SignalPipe::received, &app, [&app, &window](int sig) {
    if (sig == SIGUSR1) {
      window.GuardarClick();
    } else {
      app.quit();
    }
  });
  const int status = app.exec();
  if (options.saveOnExit) {
    try {
      window.simulator().saveFiscalMemory();
    } catch (const std::exception& e) {
      notifier.error(nullptr, QString::fromUtf8(e.what()));
      return 1;
    }
  }
  return status;
}

}  // namespace krv

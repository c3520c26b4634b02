#include "app/window_front.h"

#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <iostream>

#include "app/main_window.h"
#include "app/notifier.h"
#include "app/session_bridge.h"
#include "platform/regional_settings.h"
#include "session/printer_session.h"
#include "session/session_thread.h"

namespace krv {

bool useSpanishDialogs(QApplication& app) {
  auto* translator = new QTranslator(&app);
  if (translator->load(QLocale(QLocale::Spanish), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
      QCoreApplication::installTranslator(translator)) {
    return true;
  }
  delete translator;
  return false;
}

int runWindow(QApplication& app, const Options& options, Notifier& notifier) {
  app.setApplicationName(QString::fromLatin1(kAppTitle));
  // Ties the window to krvsim.desktop, its name and icon (the Wayland app id).
  QGuiApplication::setDesktopFileName(QStringLiteral("krvsim"));
  SessionBridge bridge;
  SystemRegionalSettings regional;
  // Ending closes the window as the user would (the pair is ended,
  // --save-on-exit honoured); saving saves, as "Guardar" does.
  SessionThread thread(options, bridge, {FrontEnd::window, nullptr, &regional}, [&app] {
    QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
  });
  PrinterSession& session = thread.session();

  MainWindow window(session, options.dir, regional, notifier);
  bridge.setHandlers({[&window](std::span<const std::string> lines) { window.printLines(lines); },
                      [&window](MessageKind kind, const QString& text) {
                        // Start-up's messages go to the terminal too: a script that
                        // started the window learns why it could not go on.
                        if (!window.isVisible()) std::cerr << text.toStdString() << '\n';
                        window.showMessage(kind, text);
                      },
                      [&window] { window.refreshStatus(); }});
  // On this thread, before the loop runs: its messages (no port, a bad
  // memory file) come before the window, as designed.
  if (const int status = thread.start(); status != 0) {
    bridge.setHandlers({});
    bridge.deliver();
    thread.finish();
    return status;
  }
  // Said on the command line too, for whoever started the window there.
  if (const std::string host = session.snapshot().hostPort; !host.empty()) {
    std::cerr << "host port: " << host << '\n';
  }
  window.refreshStatus();
  window.show();

  thread.run();
  const int shown = app.exec();
  // What is said on the way out (a failed save) goes to standard error.
  bridge.setHandlers({});
  const int status = thread.finish();
  bridge.deliver();
  return status != 0 ? status : shown;
}

}  // namespace krv

#include "app/window_front.h"

#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <iostream>

#include "app/main_window.h"
#include "app/notifier.h"
#include "app/words.h"
#include "platform/regional_settings.h"
#include "platform/system_clock.h"
#include "session/session_thread.h"
#include "text/catalog.h"
#include "view/window_model.h"
#include "view/window_queue.h"
#include "view/window_run.h"
#include "web/web_page.h"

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

int runWindow(QApplication& app, const SessionOptions& options, Notifier& notifier) {
  app.setApplicationName(word("boxTitle"));
  // Ties the window to krvsim.desktop, its name and icon (the Wayland app id).
  QGuiApplication::setDesktopFileName(QStringLiteral("krvsim"));
  WindowQueue queue;
  SystemRegionalSettings regional;
  SystemClock clock;
  MainWindow* shown = nullptr;
  // Ending closes the window without a question (the pair is ended, the
  // memory saved as --save says); saving saves, as "Guardar" does.
  SessionThread thread(options, queue, {windowWordsFor, nullptr, &regional, startWeb},
                       [&app, &shown] {
                         QMetaObject::invokeMethod(
                             &app,
                             [&app, &shown] {
                               if (shown) shown->end();
                               QCoreApplication::quit();
                             },
                             Qt::QueuedConnection);
                       });
  WindowModel model(thread.session(), clock, std::cerr);
  MainWindow window(model, queue, options.dir, regional, notifier);
  // Start-up's messages (no port, a bad memory file) come before the
  // window, as designed.
  struct Steps : WindowSteps {
    Steps(QApplication& a, MainWindow& w, MainWindow*& s) : app(a), window(w), shown(s) {}
    void startFailed() override { window.drain(); }
    void beforeStarted() override { window.drain(); }
    void show() override {
      window.refreshStatus();
      window.show();
      shown = &window;
    }
    int loop() override {
      const int exited = app.exec();
      shown = nullptr;
      return exited;
    }
    QApplication& app;
    MainWindow& window;
    MainWindow*& shown;
  } steps(app, window, shown);
  return runWindowSession(thread, model, queue, steps);
}

}  // namespace krv

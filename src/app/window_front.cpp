#include "app/window_front.h"

#include "app/main_window.h"
#include "app/notifier.h"
#include "platform/port_setup.h"

namespace krv {

int runWindow(QApplication& app, const std::filesystem::path& dir,
              const std::string& portOverride) {
  app.setApplicationName(QString::fromLatin1(kAppTitle));
  Notifier notifier;
  WindowConfig config;
  config.dir = dir;
  config.device = portOverride.empty() ? printerDevice(dir) : QString::fromStdString(portOverride);
  config.programDir = QCoreApplication::applicationDirPath().toStdString();
  MainWindow window(std::move(config), notifier);
  window.FormCreate();
  window.show();
  return app.exec();
}

}  // namespace krv

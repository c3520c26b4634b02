#include <QApplication>
#include <filesystem>

#include "app/window_front.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  return krv::runWindow(app, std::filesystem::current_path(), {});
}

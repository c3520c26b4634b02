#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/journal_view.h"
#include "app/status_area.h"
#include "view/window_model.h"
#include "view/window_queue.h"

class QAction;
class QCheckBox;
class QFrame;
class QMenu;
class QPushButton;

namespace krv {

class FindBar;
class FiscalMemoryView;
class Notifier;

// The simulator's one window, a view of a PrinterSession through its
// WindowModel: the journal pane above a strip of buttons, and under the
// strip a status area (the port, the host's port, unsaved changes, armed
// faults, the last thing done). The session does the printing, the port
// and the pair on its own thread; the window paints what the model holds
// and hands it the user's requests, so nothing done here (a box on
// screen, a long repaint) holds the line.
// What a host tester needs beyond the printer (copying, finding or saving
// the roll, injected faults, the fiscal memory) sits in the pane's context
// menu and its keys, so the strip stays as designed.
class MainWindow : public QWidget {
  Q_OBJECT

 public:
  // `queue` carries what the session says; the window sets its wake.
  // `regional` is what the session formats amounts with, for the views
  // that show amounts too.
  MainWindow(WindowModel& model, WindowQueue& queue, std::filesystem::path folder,
             const RegionalSettings& regional, Notifier& notifier, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Takes what the session has said (lines, messages, changes) from the
  // queue and shows it; the queue's wake calls it on the window's thread.
  void drain();
  void printLine(std::string_view line);
  // Brings the status area (and an open fiscal memory view) up to date.
  void refreshStatus();
  // The program is ended from outside (a console signal, quit): closes
  // without asking anything.
  void end();

  JournalView& journal() { return *journal_; }
  // The journal pane's context menu; its actions are named for tests.
  QMenu& journalMenu() { return *journalMenu_; }
  StatusArea& status() { return *status_; }
  FindBar& findBar() { return *findBar_; }
  // "Memoria fiscal": the tables, read only; opened from the pane's menu.
  FiscalMemoryView& fiscalMemoryView();

 public slots:
  void showPortSetup();
  void copyJournal();
  void copySelection();
  void saveJournal();
  // Asks for the numbers of one kind of fault (an index into the menu's
  // list) and injects it.
  void addFault(int kind);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildControls();
  void buildJournalMenu();
  // The last row as the model has it, and the box it asks for.
  void showNotice(const WindowModel::Notice& notice);

  WindowModel& model_;
  WindowQueue& queue_;
  std::filesystem::path folder_;
  const RegionalSettings& regional_;
  Notifier& notifier_;

  QFrame* strip_ = nullptr;
  QPushButton* saveButton_ = nullptr;
  QCheckBox* debugBox_ = nullptr;
  QPushButton* createPairButton_ = nullptr;
  QPushButton* portSetupButton_ = nullptr;
  JournalView* journal_ = nullptr;
  FindBar* findBar_ = nullptr;
  StatusArea* status_ = nullptr;
  FiscalMemoryView* memoryView_ = nullptr;
  QMenu* journalMenu_ = nullptr;
  QAction* clearFaults_ = nullptr;
  QAction* copySelection_ = nullptr;
  // Faults spend themselves frame by frame without a word; the status
  // follows them at a reading pace.
  QTimer faultsTimer_;
};

}  // namespace krv

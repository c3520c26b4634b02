#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/journal_view.h"
#include "app/status_area.h"
#include "session/printer_session.h"

class QAction;
class QCheckBox;
class QFrame;
class QMenu;
class QPushButton;

namespace krv {

class FindBar;
class FiscalMemoryView;
class Notifier;

// The simulator's one window, a view of a PrinterSession: the journal pane
// above a strip of buttons, and under the strip a status area (the port,
// the host's port, unsaved changes, armed faults, the last thing done).
// The session does the printing, the port and the pair on its own thread;
// the window shows what it says and passes the user's requests on, so
// nothing done here (a box on screen, a long repaint) holds the line.
// What a host tester needs beyond the printer (copying, finding or saving
// the roll, injected faults, the fiscal memory) sits in the pane's context
// menu and its keys, so the strip stays as designed.
class MainWindow : public QWidget {
  Q_OBJECT

 public:
  // `regional` is what the session formats amounts with, for the views
  // that show amounts too.
  MainWindow(PrinterSession& session, std::filesystem::path folder,
             const RegionalSettings& regional, Notifier& notifier, QWidget* parent = nullptr);
  ~MainWindow() override;

  // What the session says, on the window's thread (see SessionBridge).
  void printLine(std::string_view line);
  void printLines(std::span<const std::string> lines);
  void showMessage(MessageKind kind, const QString& text);
  // Brings the status area (and an open fiscal memory view) up to date.
  void refreshStatus();

  JournalView& journal() { return *journal_; }
  // The journal pane's context menu; its actions are named for tests.
  QMenu& journalMenu() { return *journalMenu_; }
  StatusArea& status() { return *status_; }
  FindBar& findBar() { return *findBar_; }
  // "Memoria fiscal": the tables, read only; opened from the pane's menu.
  FiscalMemoryView& fiscalMemoryView();

 public slots:
  void saveMemory();
  void setTracing(bool on);
  void createPortPair();
  void showPortSetup();
  void copyJournal();
  void copySelection();
  void saveJournal();
  // Asks for the numbers of one kind of fault (an index into the menu's
  // list) and injects it.
  void addFault(int kind);
  void clearFaults();

 private:
  void buildControls();
  void buildJournalMenu();
  void showError(const QString& message);

  PrinterSession& session_;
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
  std::optional<bool> debugAsked_;
};

}  // namespace krv

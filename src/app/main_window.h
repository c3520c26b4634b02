#pragma once

#include <QTimer>
#include <QWidget>
#include <array>
#include <filesystem>
#include <memory>
#include <ostream>

#include "app/journal_view.h"
#include "app/status_area.h"
#include "engine/simulator.h"
#include "platform/file_memory_store.h"
#include "platform/locale_settings.h"
#include "platform/serial_line.h"

class QAction;
class QCheckBox;
class QFrame;
class QMenu;
class QPushButton;

namespace krv {

class FindBar;
class FiscalMemoryView;
class JournalCopy;
class Notifier;

struct WindowConfig {
  std::filesystem::path dir;               // the printer's folder: memoria.pf, the port pair
  QString device;                          // the port to open; see printerDevice()
  std::filesystem::path programDir;        // where the Windows installers lie
  qint32 baud = SerialLine::kDefaultBaud;  // 8N1, no flow control, always
  Clock* clock = nullptr;                  // null: the system clock
  LocaleSettings::Source locale;           // null: the user's locale
  std::ostream* journalFile = nullptr;     // every printed line also goes here, UTF-8
  QString hostPort;                        // the host's end of a pair made before start
};

// The simulator's one window: the journal pane above a strip of buttons,
// and under the strip a status area (the port, the host's port, unsaved
// changes, armed faults, the last thing done). It only moves bytes and
// lines between Qt and the Simulator; every handler's error is shown
// without stopping the line and the window goes on. What a host tester
// needs beyond the printer (copying, finding or saving the roll, injected
// faults) sits in the pane's context menu and its keys, so the strip stays
// as designed.
class MainWindow : public QWidget {
  Q_OBJECT

 public:
  MainWindow(WindowConfig config, Notifier& notifier, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Start-up, before the window is shown: start values, the port (a box
  // explains when it cannot be opened), then the fiscal memory.
  void FormCreate();

  Simulator& simulator() { return *sim_; }
  SerialLine& serialLine() { return ser_; }
  JournalView& journal() { return *Mem_; }
  // The journal pane's context menu; its actions are named for tests.
  QMenu& journalMenu() { return *journalMenu_; }
  // The pair process "Crear Puerto" started, if any; it ends with the
  // window.
  qint64 startedPair() const { return startedPair_; }
  StatusArea& status() { return *status_; }
  FindBar& findBar() { return *findBar_; }
  // "Memoria fiscal": the tables, read only; opened from the pane's menu.
  FiscalMemoryView& fiscalMemoryView();
  // Brings the status area up to date now rather than at the next tick.
  void refreshStatus();

 public slots:
  void GuardarClick();
  void dbClick();
  void creaportClick();
  void instalaportClick();
  void Button1Click();
  void copyJournal();
  void copySelection();
  void saveJournal();
  // Asks for the numbers of one kind of fault (an index into the menu's
  // list) and injects it.
  void addFault(int kind);
  void clearFaults();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void buildControls();
  void buildJournalMenu();
  // Opens the configured port, saying so when it cannot; empties the
  // receive buffer either way, as start-up does.
  void openPort();
  template <typename Handler>
  void guarded(Handler&& handler);
  void showError(const std::string& message);
  void showError(const QString& message);
  // The tables as the memory file holds them now (after a load or a save).
  void markMemorySaved();
  bool memoryDirty();

  WindowConfig config_;
  Notifier& notifier_;
  SerialLine ser_;
  std::unique_ptr<Clock> ownClock_;
  LocaleSettings regional_;

  QFrame* Panel1_ = nullptr;
  QPushButton* Button1_ = nullptr;
  QPushButton* Guardar_ = nullptr;
  QCheckBox* db_ = nullptr;
  QPushButton* creaport_ = nullptr;
  QPushButton* instalaport_ = nullptr;
  JournalView* Mem_ = nullptr;
  FindBar* findBar_ = nullptr;
  FiscalMemoryView* memoryView_ = nullptr;
  StatusArea* status_ = nullptr;
  QMenu* journalMenu_ = nullptr;
  QAction* clearFaults_ = nullptr;
  QAction* copySelection_ = nullptr;
  QTimer statusTimer_;

  qint64 startedPair_ = -1;
  QString hostPort_;
  bool portWaiting_ = false;
  std::array<Table, 4> savedTables_{};

  std::unique_ptr<PaneSink> sink_;
  std::unique_ptr<JournalCopy> journalCopy_;
  std::unique_ptr<FileMemoryStore> store_;
  std::unique_ptr<Simulator> sim_;
};

}  // namespace krv

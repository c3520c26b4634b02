/*
 * Assembles the main window and joins it to the WindowModel and the session's queue. The queue's
 * wake only posts drain() to the window's thread; drain() then sends lines to the journal, events
 * through the model to showNotice(), and state changes to refreshStatus(). User requests go the
 * other way, from buttons and menu into model_. buildControls() has to run first, because the menu
 * and the status refresh use the widgets it creates.
 */
#include "app/main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>

#include "app/find_bar.h"
#include "app/fiscal_memory_view.h"
#include "app/notifier.h"
#include "app/words.h"
#include "text/window_words.h"
#include "view/window_layout.h"

namespace krv {

namespace {

// The room a control leaves for its text at its designed size.
int textRoom(QAbstractButton* b) {
  // The indicator takes part of a check box, so the style is asked what is left for the text. A
  // push button gives up a flat 4 pixels: 75 wide leaves 71.
  if (auto* box = qobject_cast<QCheckBox*>(b)) {
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    return box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).width();
  }
  return b->width() - 4;
}

// Smaller type rather than a clipped label, where the face is wider.
void fitText(QAbstractButton* b) {
  QFont font = b->font();
  // Shrinks one pixel at a time and stops at the first size that fits, or at the smallest allowed
  // even if the text is still wider. The font must be sized in pixels: pixelSize() is -1 for a
  // point-sized font, and the loop would never run.
  while (font.pixelSize() > window_layout::kSmallestLabelPixels &&
         QFontMetrics(font).horizontalAdvance(b->text()) > textRoom(b)) {
    font.setPixelSize(font.pixelSize() - 1);
    b->setFont(font);
  }
}

}  // namespace

MainWindow::MainWindow(WindowModel& model, WindowQueue& queue, std::filesystem::path folder,
                       const RegionalSettings& regional, Notifier& notifier, QWidget* parent)
    : QWidget(parent),
      model_(model),
      queue_(queue),
      folder_(std::move(folder)),
      regional_(regional),
      notifier_(notifier) {
  buildControls();
  buildJournalMenu();
  // From the session's thread: a queued call brings the window to drain.
  queue_.setWake(
      [this] { QMetaObject::invokeMethod(this, &MainWindow::drain, Qt::QueuedConnection); });
  faultsTimer_.setInterval(window_layout::kStatusRefreshMs);
  connect(&faultsTimer_, &QTimer::timeout, this, [this] {
    // A wake the system never delivered costs a moment, not the journal.
    drain();
    refreshStatus();
  });
  faultsTimer_.start();
  // Fills the status area now rather than after the first timer interval.
  refreshStatus();
}

MainWindow::~MainWindow() {
  // The queue is only borrowed and its wake holds this window's pointer, so the wake is cleared
  // before the window goes. Qt discards drain() calls already posted to a destroyed object.
  queue_.setWake({});
}

void MainWindow::drain() {
  queue_.drain({[this](std::span<const std::string> lines) { journal_->appendLines(lines); },
                [this](const SessionEvent& event) { showNotice(model_.said(event)); },
                [this] { refreshStatus(); }});
}

void MainWindow::printLine(std::string_view line) {
  journal_->appendLine(line);
}

void MainWindow::showNotice(const WindowModel::Notice& notice) {
  // The status row is brought up to date before any box is asked for, and also when the notice
  // needs none.
  status_->showLast(model_);
  const QString text = QString::fromStdString(notice.text);
  switch (notice.box) {
    case WindowModel::Notice::Box::none:
      break;
    case WindowModel::Notice::Box::message:
      notifier_.message(this, text);
      break;
    case WindowModel::Notice::Box::error:
      notifier_.error(this, text);
      break;
  }
}

void MainWindow::refreshStatus() {
  // The model is refreshed first because everything below reads from it.
  model_.refresh();
  status_->showStatus(model_);
  // setChecked() emits toggled but not clicked, so following the model here does not come back to
  // it as debugClicked().
  if (debugBox_->isChecked() != model_.debugChecked()) debugBox_->setChecked(model_.debugChecked());
  if (memoryView_ && memoryView_->isVisible()) memoryView_->refresh();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // No question means the window may close at once. Otherwise the answer goes to the model, and a
  // false from closeAnswered() cancels the close before closing() is reached.
  if (const auto question = model_.closeQuestion()) {
    if (!model_.closeAnswered(notifier_.askSave(this, QString::fromStdString(*question)))) {
      event->ignore();
      return;
    }
  }
  model_.closing();
  status_->showStatus(model_);
  status_->showLast(model_);
  QWidget::closeEvent(event);
}

void MainWindow::end() {
  // close() runs closeEvent() before it returns, so the model must know the program is ending
  // before its closeQuestion() is asked.
  model_.ending();
  close();
}

void MainWindow::buildControls() {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(QString::fromStdString(model_.title()));
  // The icon of the desktop entry and the package.
  setWindowIcon(QIcon(QStringLiteral(":/krvsim.png")));
  // The strip's texts were fitted to a narrow 11-pixel face; a condensed
  // one keeps them inside the designed sizes where that face is missing.
  QFont face = font();
  face.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans Narrow"),
                    QStringLiteral("Nimbus Sans Narrow"), QStringLiteral("DejaVu Sans Condensed"),
                    face.family()});
  // The size is set in pixels, which fitText() needs in order to compare and shrink it.
  face.setPixelSize(window_layout::kFacePixels);
  setFont(face);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, palette.color(QPalette::Button));
  setPalette(palette);
  setAutoFillBackground(true);

  journal_ = new JournalView(this);
  journal_->setObjectName(QStringLiteral("Mem"));

  // The strip keeps its designed pixel positions; only the pane stretches.
  strip_ = new QFrame(this);
  strip_->setObjectName(QStringLiteral("buttonStrip"));
  strip_->setFrameShape(QFrame::StyledPanel);
  strip_->setFixedHeight(41);

  // The table decides which controls exist. It must hold createPair, installPort, save and debug,
  // since their pointers are used below and in refreshStatus() without a null check.
  for (const window_layout::StripPlace& p : window_layout::kStrip) {
    QAbstractButton* b = nullptr;
    if (p.control == window_layout::StripControl::debug) {
      // Keeps the check box under its own type as well, for isChecked() and the signal connection.
      b = debugBox_ = new QCheckBox(word(p.word), strip_);
    } else {
      b = new QPushButton(word(p.word), strip_);
    }
    // The name is also the key by which the tab order below finds the control, so it must be
    // unique within the strip.
    b->setObjectName(QString::fromLatin1(p.name));
    b->setGeometry(p.left, p.top, p.width, p.height);
    switch (p.control) {
      case window_layout::StripControl::createPair:
        // The cast holds because every control except debug was created as a QPushButton above.
        createPairButton_ = static_cast<QPushButton*>(b);
        break;
      case window_layout::StripControl::installPort:
        portSetupButton_ = static_cast<QPushButton*>(b);
        break;
      case window_layout::StripControl::save:
        saveButton_ = static_cast<QPushButton*>(b);
        break;
      case window_layout::StripControl::debug:
        break;
    }
  }

  // Runs after the geometry is set, because textRoom() measures the control's actual size.
  for (QAbstractButton* b : strip_->findChildren<QAbstractButton*>()) fitText(b);

  findBar_ = new FindBar(*journal_, this);
  status_ = new StatusArea(this);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(journal_, 1);
  // The bar starts hidden and takes no height in the layout until it is opened.
  layout->addWidget(findBar_);
  layout->addWidget(strip_);
  layout->addWidget(status_);

  // Nothing is cut off: the strip's last button ends at 377, and the pane
  // keeps a few rows of paper.
  strip_->setMinimumWidth(window_layout::kStripEnd + 5);
  journal_->setMinimumHeight(8 * journal_->fontMetrics().height());

  auto shortcut = [this](QKeySequence keys, auto slot) {
    // A QShortcut works throughout its window by default, so these keys act whichever child has
    // the focus.
    connect(new QShortcut(keys, this), &QShortcut::activated, this, slot);
  };
  shortcut(QKeySequence::Find, [this] { findBar_->open(); });
  shortcut(QKeySequence::FindNext, [this] { findBar_->findNext(false); });
  shortcut(QKeySequence::FindPrevious, [this] { findBar_->findNext(true); });

  // The strip's order, then the pane.
  QWidget* previous = nullptr;
  for (const window_layout::StripPlace& p : window_layout::kStrip) {
    QWidget* w = strip_->findChild<QWidget*>(QString::fromLatin1(p.name));
    // Links neighbours in pairs; the first control has none before it. After the loop, previous is
    // the last control, which then leads to the journal.
    if (previous) setTabOrder(previous, w);
    previous = w;
  }
  setTabOrder(previous, journal_);

  // No button opens the port: the session opens it by itself, at start and
  // whenever it comes back.
  connect(saveButton_, &QPushButton::clicked, this, [this] { model_.save(); });
  // Uses clicked, not toggled, so only the user's own change reaches the model.
  connect(debugBox_, &QCheckBox::clicked, this, [this](bool on) { model_.debugClicked(on); });
  connect(createPairButton_, &QPushButton::clicked, this, [this] { model_.createPair(); });
  connect(portSetupButton_, &QPushButton::clicked, this, &MainWindow::showPortSetup);

  // Designed at 96 dpi: a 382 x 568 client area (the pane 382 x 527 above
  // the 41-pixel strip) inside a 398 x 607 frame at (200, 117). The status
  // area adds its own height below, so the pane and the strip keep theirs.
  resize(382, 568 + status_->sizeHint().height());
  move(200, 117);
}

void MainWindow::buildJournalMenu() {
  journalMenu_ = new QMenu(this);
  journalMenu_->setObjectName(QStringLiteral("journalMenu"));
  auto add = [](QMenu* menu, const char* name, const QString& text) {
    QAction* action = menu->addAction(text);
    action->setObjectName(QString::fromLatin1(name));
    return action;
  };
  for (const window_layout::MenuEntry& e : window_layout::kJournalMenu) {
    if (e.lineBefore) journalMenu_->addSeparator();
    QAction* action = add(journalMenu_, e.name, word(e.word));
    switch (e.action) {
      case window_layout::MenuAction::copySelection:
        // Kept so that aboutToShow can enable or disable it; the table must therefore contain this
        // entry.
        copySelection_ = action;
        action->setShortcut(QKeySequence::Copy);
        connect(action, &QAction::triggered, this, &MainWindow::copySelection);
        break;
      case window_layout::MenuAction::copyJournal:
        connect(action, &QAction::triggered, this, &MainWindow::copyJournal);
        break;
      case window_layout::MenuAction::find:
        action->setShortcut(QKeySequence::Find);
        connect(action, &QAction::triggered, this, [this] { findBar_->open(); });
        break;
      case window_layout::MenuAction::saveJournal:
        connect(action, &QAction::triggered, this, &MainWindow::saveJournal);
        break;
      case window_layout::MenuAction::fiscalMemory:
        connect(action, &QAction::triggered, this, [this] {
          FiscalMemoryView& view = fiscalMemoryView();
          view.show();
          view.raise();
        });
        break;
    }
  }
  QMenu* faults = journalMenu_->addMenu(word("faultMenu"));
  faults->setObjectName(QStringLiteral("faultMenu"));
  for (int i = 0; i < static_cast<int>(faultChoices().size()); ++i) {
    // The position in faultChoices() is the fault's identity: the action captures it, addFault()
    // looks the choice up again with it, and the model receives the same index.
    const FaultChoice& c = faultChoices()[static_cast<std::size_t>(i)];
    connect(add(faults, c.name, QString::fromUtf8(c.text)), &QAction::triggered, this,
            [this, i] { addFault(i); });
  }
  faults->addSeparator();
  clearFaults_ = add(faults, "clearFaults", QString::fromStdString(model_.clearFaultsText()));
  connect(clearFaults_, &QAction::triggered, this, [this] { model_.clearFaults(); });
  connect(journalMenu_, &QMenu::aboutToShow, this, [this] {
    // The number of armed faults can change while the menu is closed, so text and enabled states
    // are read from a freshly refreshed model at each opening.
    model_.refresh();
    clearFaults_->setText(QString::fromStdString(model_.clearFaultsText()));
    clearFaults_->setEnabled(model_.clearFaultsEnabled());
    copySelection_->setEnabled(journal_->hasSelection());
  });

  // This policy makes Qt emit customContextMenuRequested, which the connection below relies on.
  journal_->setContextMenuPolicy(Qt::CustomContextMenu);
  // A scroll area reports the position in its viewport's coordinates.
  connect(journal_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { journalMenu_->popup(journal_->viewport()->mapToGlobal(at)); });
}

FiscalMemoryView& MainWindow::fiscalMemoryView() {
  // Created on first use and then reused, with this window as its parent and owner.
  if (!memoryView_) {
    // Both callbacks run at each refresh, so a changed snapshot or separator shows the next time.
    // They read model_ and regional_, which are held by reference and must outlive the view.
    memoryView_ = new FiscalMemoryView([this] { return model_.snapshot().memory; },
                                       [this] { return regional_.separators().decimal; }, this);
  }
  return *memoryView_;
}

void MainWindow::copyJournal() {
  QGuiApplication::clipboard()->setText(journal_->text());
}

void MainWindow::copySelection() {
  // As a public slot this can run without the menu's disabled state in front of it; the test keeps
  // an empty selection from replacing the clipboard.
  if (journal_->hasSelection()) QGuiApplication::clipboard()->setText(journal_->selectedText());
}

void MainWindow::saveJournal() {
  const QString name = notifier_.saveFileName(this, word("saveJournalTitle"),
                                              QString::fromStdString(folder_.string()));
  // An empty name ends the request: nothing is saved and no notice appears.
  if (name.isEmpty()) return;
  showNotice(model_.saveJournal(name.toStdString(), journal_->text().toStdString()));
}

void MainWindow::addFault(int kind) {
  // The index is used unchecked, so callers must pass one from 0 to faultChoices().size() - 1.
  const FaultChoice& c = faultChoices()[static_cast<std::size_t>(kind)];
  QString numbers = QString::fromLatin1(c.offered);
  // The box starts from the offered numbers; if it returns false, no fault is added. Otherwise the
  // model receives the text and its notice is shown.
  if (!notifier_.askText(this, QString::fromUtf8(c.question), numbers)) return;
  showNotice(model_.addFault(static_cast<std::size_t>(kind), numbers.toStdString()));
}

void MainWindow::showPortSetup() {
  // The model is given the folder of the running program, not the working directory.
  model_.installDriver(QCoreApplication::applicationDirPath().toStdString());
}

}  // namespace krv

// moc's code for this file's classes, compiled with it rather than in a unit of its own.
#include "moc_main_window.cpp"

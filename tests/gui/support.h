#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cctype>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/main_window.h"
#include "app/notifier.h"
#include "fakes.h"
#include "host_end.h"
#include "journal/clock.h"
#include "journal/regional.h"
#include "platform/port_pair.h"
#include "pty_pair.h"
#include "session/printer_session.h"
#include "session/session_thread.h"
#include "text/catalog.h"
#include "view/window_model.h"
#include "view/window_queue.h"

namespace krv::test {

// Captures every box instead of showing it, with whether the window was
// already on screen at that moment.
struct Box {
  enum Kind { Message, Error, Notice } kind;
  QString text;
  bool windowShown;
};

class RecordingNotifier : public Notifier {
 public:
  void message(QWidget* owner, const QString& text) override { add(Box::Message, owner, text); }
  void error(QWidget* owner, const QString& text) override { add(Box::Error, owner, text); }
  void notice(QWidget* owner, const QString& text) override { add(Box::Notice, owner, text); }
  // Answers questions from `answers` in turn; with none left, the dialog
  // is cancelled.
  bool askText(QWidget*, const QString& label, QString& text) override {
    questions.push_back(label);
    if (answers.empty()) return false;
    text = answers.front();
    answers.erase(answers.begin());
    return true;
  }
  // Answers the question before closing from `closeAnswers` in turn;
  // with none left, it is cancelled.
  WindowModel::CloseAnswer askSave(QWidget*, const QString& question) override {
    saveQuestions.push_back(question);
    if (closeAnswers.empty()) return WindowModel::CloseAnswer::cancel;
    const WindowModel::CloseAnswer answer = closeAnswers.front();
    closeAnswers.erase(closeAnswers.begin());
    return answer;
  }
  QString saveFileName(QWidget*, const QString&, const QString& folder) override {
    saveFolder = folder;
    return fileToSave;
  }

  std::vector<Box> boxes;
  std::vector<QString> questions;
  std::vector<QString> answers;
  QStringList saveQuestions;
  std::vector<WindowModel::CloseAnswer> closeAnswers;
  QString fileToSave;  // empty: the dialog is cancelled
  QString saveFolder;  // where the last save dialog opened

 private:
  void add(Box::Kind kind, QWidget* owner, const QString& text) {
    boxes.push_back({kind, text, owner && owner->isVisible()});
  }
};

inline constexpr char kFS = '\x1c';

// A window on a session, built as the program builds them: start-up on
// the test's thread (its boxes before the window shows), then the
// session's loop on a thread of its own while the window shows it.
class WindowRig {
 public:
  WindowRig(SessionOptions options, Notifier& notifier, Clock* clock = nullptr,
            const RegionalSettings* regional = nullptr)
      : folder_(options.dir),
        thread_(std::move(options), queue_,
                {windowWordsFor, clock, regional ? regional : &ownRegional_},
                [this] {
                  QMetaObject::invokeMethod(
                      &window_, [this] { window_.end(); }, Qt::QueuedConnection);
                }),
        model_(thread_.session(), clock ? *clock : ownClock_, console_),
        window_(model_, queue_, folder_, regional ? *regional : ownRegional_, notifier) {}
  ~WindowRig() { thread_.finish(); }
  WindowRig(const WindowRig&) = delete;
  WindowRig& operator=(const WindowRig&) = delete;

  // Start-up, then the window on screen and the loop running.
  int start() {
    const int status = thread_.start();
    if (status != 0) {
      window_.drain();  // why, in a box, as the program shows it
      return status;
    }
    window_.drain();
    model_.started();
    window_.refreshStatus();
    window_.show();
    thread_.run();
    return 0;
  }

  MainWindow& window() { return window_; }
  PrinterSession& session() { return thread_.session(); }
  SessionSnapshot snapshot() { return thread_.session().snapshot(); }
  // What the window said to the console.
  std::string console() const { return console_.str(); }

 private:
  std::filesystem::path folder_;
  WindowQueue queue_;
  FixedRegionalSettings ownRegional_;
  FixedClock ownClock_;
  std::ostringstream console_;
  SessionThread thread_;
  WindowModel model_;
  MainWindow window_;
};

// Runs the event loop until `done` holds or `ms` pass; returns `done()`.
inline bool spinUntil(const std::function<bool()>& done, int ms = 10000) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ::usleep(1000);
  }
  return true;
}

// First in a test that needs a pty pair: without socat (looked for where
// the program looks) it is skipped, not failed.
#define KRV_SKIP_WITHOUT_SOCAT() \
  if (!krv::test::socatInstalled()) QSKIP(krv::test::kNoSocat)

// The host's end of the line, reading the printer's replies as frames.
class ReplyHost : public HostEnd {
 public:
  explicit ReplyHost(const QString& path) : HostEnd(path.toLocal8Bit().constData()) {}

  // Runs the event loop until `count` replies (each ending with ETX and
  // four check characters) have come in.
  bool waitReplies(std::size_t count, int ms = 10000) {
    return spinUntil([&] { return replies().size() >= count; }, ms);
  }
  // Replies so far: STX .. ETX and the hexadecimal checksum after it; the
  // DC2 bytes some commands send ahead of their reply are left out.
  std::vector<std::string> replies() {
    std::vector<std::string> out;
    const std::string& all = poll();
    std::size_t stx = all.find('\x02');
    while (stx != std::string::npos) {
      const std::size_t etx = all.find('\x03', stx);
      if (etx == std::string::npos) break;
      std::size_t end = etx + 1;
      while (end < all.size() && std::isxdigit(static_cast<unsigned char>(all[end]))) ++end;
      if (end - etx - 1 < 4) break;
      out.push_back(all.substr(stx, end - stx));
      stx = all.find('\x02', end);
    }
    return out;
  }
};

}  // namespace krv::test

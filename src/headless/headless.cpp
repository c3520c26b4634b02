#include "headless/headless.h"

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "link/windows1252.h"
#include "net/asio.h"
#include "platform/console.h"
#include "session/printer_session.h"
#include "session/signal_watch.h"
#include "text/catalog.h"
#include "web/web_page.h"

namespace krv {

namespace {

// Journal lines on standard output, messages on standard error, each
// flushed at once so a reader at the other end of a pipe sees it at once.
class ConsoleView : public SessionObserver {
 public:
  ConsoleView(asio::io_context& io, std::ostream& out, std::ostream& err, Language language)
      : io_(io), out_(out), err_(err), language_(language) {}

  void journalLine(std::string_view line) override {
    out_ << journalLineToUtf8(line) << '\n';
    out_.flush();
  }
  void event(const SessionEvent& event) override {
    const std::string text = consoleText(language_, event);
    if (text.empty()) return;  // what the console already said another way
    err_ << text << '\n';
    err_.flush();
  }
  void quitRequested() override { io_.stop(); }

 private:
  asio::io_context& io_;
  std::ostream& out_;
  std::ostream& err_;
  Language language_;
};

// Reads input lines on a thread of its own (a blocking read has no place
// in the event loop) and posts each to the loop; std::nullopt marks the
// end of input. A read still blocked when the reader goes away (a terminal
// nobody types into) is left behind detached; it can reach nothing but the
// shared block below.
class InputReader {
 public:
  using Handler = std::function<void(std::optional<std::string> line)>;

  InputReader(std::istream& in, asio::io_context& io, Handler handler)
      : shared_(std::make_shared<Shared>()) {
    shared_->io = &io;
    shared_->handler = std::move(handler);
    // A tied stream would flush the journal's stream from this thread.
    in.tie(nullptr);
    thread_ = std::thread([&in, shared = shared_] {
      std::string line;
      while (std::getline(in, line)) shared->post(std::move(line));
      shared->post(std::nullopt);
      shared->finished = true;
    });
  }

  ~InputReader() {
    {
      std::lock_guard lock(shared_->mutex);
      shared_->io = nullptr;
    }
    if (shared_->finished) {
      thread_.join();
    } else {
      thread_.detach();
    }
  }

  InputReader(const InputReader&) = delete;
  InputReader& operator=(const InputReader&) = delete;

 private:
  struct Shared {
    std::mutex mutex;
    asio::io_context* io = nullptr;
    Handler handler;
    std::atomic<bool> finished{false};

    void post(std::optional<std::string> line) {
      std::lock_guard lock(mutex);
      if (!io) return;
      asio::post(*io, [h = handler, l = std::move(line)]() mutable { h(std::move(l)); });
    }
  };

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace

int runHeadless(const SessionOptions& options, ConsoleStreams streams, Language language) {
  prepareConsole();
  asio::io_context io(1);
  ConsoleView view(io, streams.out, streams.err, language);
  PrinterSession session(io, options, view,
                         {[language](const SessionEvent& e) { return consoleText(language, e); },
                          nullptr, nullptr, startWeb});

  // A signal that comes while the pair is being made ends the run cleanly
  // once the loop runs.
  SignalWatch signalWatch(io, session, [&io] { io.stop(); });

  if (const int status = session.start(); status != 0) {
    session.finish();
    return status;
  }

  // Declared last so it goes first: no input line is posted after the run.
  // The end of input ends nothing: a service, a CI step or "< NUL" closes
  // it at once, and a printer must go on answering; quit, a signal or a
  // closed console end the program.
  InputReader reader(streams.in, io, [&](std::optional<std::string> line) {
    if (line) session.command(std::move(*line));
  });

  io.run();
  return session.finish();
}

}  // namespace krv

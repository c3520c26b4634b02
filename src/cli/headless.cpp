#include "cli/headless.h"

#include <signal.h>
#include <sys/types.h>

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "cli/console.h"
#include "cli/host_testing.h"
#include "cli/journal_copy.h"
#include "cli/signal_pipe.h"
#include "engine/simulator.h"
#include "platform/file_memory_store.h"
#include "platform/locale_settings.h"
#include "platform/port_pair.h"
#include "platform/port_setup.h"
#include "platform/serial_line.h"
#include "platform/system_clock.h"

namespace krv {

namespace {

constexpr const char* kNoPort = "Puerto no definido: Ejecute Instalar Puerto y luego crear puerto";

// Reads input lines on a thread of its own (a blocking read has no place in
// the event loop) and hands each to the loop's thread; std::nullopt marks
// the end of input. A read still blocked when the reader goes away (a
// terminal nobody types into) is left behind detached; it can reach nothing
// but the shared block below.
class InputReader {
 public:
  using Handler = std::function<void(std::optional<std::string> line)>;

  InputReader(std::istream& in, QObject& context, Handler handler)
      : shared_(std::make_shared<Shared>()) {
    shared_->context = &context;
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
      shared_->context = nullptr;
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
    QObject* context = nullptr;
    Handler handler;
    std::atomic<bool> finished{false};

    void post(std::optional<std::string> line) {
      std::lock_guard lock(mutex);
      if (!context) return;
      // Queued on the context's thread; dropped if the context is gone by then.
      QMetaObject::invokeMethod(
          context, [h = handler, l = std::move(line)]() mutable { h(std::move(l)); },
          Qt::QueuedConnection);
    }
  };

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

// Ends a pair this run created on every way out.
struct PairGuard {
  pid_t pid = -1;
  ~PairGuard() { endPortPair(pid); }
};

}  // namespace

int runHeadless(QCoreApplication& app, const Options& options, ConsoleStreams io) {
  // A host reading the journal through a pipe may go away; the printer
  // keeps answering on its port all the same.
  ::signal(SIGPIPE, SIG_IGN);

  Console console(io.out, io.err);
  HostTesting testing;
  if (const std::string why = testing.open(options); !why.empty()) {
    console.message(why);
    return 1;
  }

  PairGuard pair;
  if (options.createPair) {
    const PortPairResult made = createPortPair(options.dir, /*detached=*/false);
    if (!made.ok) {
      console.message(made.message);
      return 1;
    }
    pair.pid = made.pid;
    std::error_code ec;
    const auto hostEnd = portPairPaths(options.dir).hostEnd;
    const auto shown = std::filesystem::absolute(hostEnd, ec);
    console.message("host port: " + (ec ? hostEnd : shown).string());
  }

  SystemClock clock;
  LocaleSettings regional;
  SerialLine line;
  JournalCopy journal(console, testing.journalFile());
  FileMemoryStore store(options.dir / Simulator::kMemoryFile);
  Simulator sim(journal, line, clock, regional, store);
  sim.onError() = [&console](const std::string& message) { console.message(message); };
  testing.attach(options, line, sim);

  sim.resetForStart();
  const QString device =
      options.port.empty() ? printerDevice(options.dir) : QString::fromStdString(options.port);
  if (!line.open(device, options.baud).isEmpty()) console.message(kNoPort);
  try {
    sim.loadFiscalMemory();
  } catch (const std::exception& e) {
    console.message(e.what());
  }

  line.setReceiver([&sim](std::string_view received) { sim.serRxChar(received); });
  QObject::connect(&line, &SerialLine::lost,
                   [&console](const QString& m) { console.message(m.toStdString()); });
  QObject::connect(&line, &SerialLine::restored, [&](const QString& m) {
    // Whatever half frame the old line left is not the start of a new one.
    sim.link().reset();
    console.message(m.toStdString());
  });
  QObject::connect(&line, &SerialLine::receiverFailed,
                   [&console](const QString& m) { console.message(m.toStdString()); });

  SignalPipe signalPipe({SIGINT, SIGTERM, SIGHUP, SIGUSR1});
  QObject::connect(&signalPipe, &SignalPipe::received, [&](int sig) {
    if (sig == SIGUSR1) {
      console.save(sim);
    } else {
      app.quit();
    }
  });

  // Declared last so it goes first: no input line arrives after this point.
  QObject inputContext;
  InputReader reader(io.in, inputContext, [&](std::optional<std::string> input) {
    if (!input) {
      if (io.inputIsTerminal) app.quit();
      return;
    }
    if (console.command(sim, *input) == Console::Request::quit) app.quit();
  });

  app.exec();

  if (options.saveOnExit) console.save(sim);
  line.setReceiver({});
  line.close();
  return 0;
}

}  // namespace krv

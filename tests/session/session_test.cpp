#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "net/asio.h"
#include "platform/folder_lock.h"
#include "session/printer_session.h"
#include "session_support.h"
#include "text/catalog.h"

using namespace krv;
using namespace krv::test;

namespace {

// Who shows the session: the console in English, or a window.
enum class FrontEnd { console, window };

// What the session says, in the words the front end gives it.
std::string words(FrontEnd front, const SessionEvent& event) {
  return front == FrontEnd::window ? windowText(event).text : consoleText(Language::english, event);
}

struct Collector : SessionObserver {
  void journalLine(std::string_view line) override { journal.emplace_back(line); }
  void event(const SessionEvent& event) override {
    messages.push_back({event.kind(), words(front, event)});
  }
  void portStateChanged(PortState state) override { ports.push_back(state); }
  void memoryDirtyChanged(bool dirty) override { dirtyChanges.push_back(dirty); }
  void quitRequested() override { quit = true; }

  bool said(std::string_view text) const {
    for (const auto& m : messages) {
      if (m.text == text) return true;
    }
    return false;
  }
  std::string allMessages() const {
    std::string out;
    for (const auto& m : messages) out += m.text + "\n";
    return out;
  }

  struct Message {
    MessageKind kind;
    std::string text;
  };
  std::vector<std::string> journal;
  std::vector<Message> messages;
  std::vector<PortState> ports;
  std::vector<bool> dirtyChanges;
  bool quit = false;
  FrontEnd front = FrontEnd::console;
};

// Binary mode and getline take off the \n alone, so a \r written before it stays in the line and
// can be checked.
std::vector<std::string> fileLines(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The socat processes this test started, running.
std::vector<pid_t> socatChildren() {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    std::getline(in, stat);
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos ||
        stat.substr(open + 1, close - open - 1) != "socat") {
      continue;
    }
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == ::getpid() && state != 'Z') found.push_back(std::stoi(entry.path().filename()));
  }
  return found;
}

class SessionTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!socatInstalled()) GTEST_SKIP() << kNoSocat;
    dir_ = freshFolder("krvsim-session");
    options_.dir = dir_;
  }
  // The session ends before the pair it talks over, and the folder goes last. A test that called
  // finish() itself resets session_, so it is not finished twice here.
  void TearDown() override {
    if (session_) session_->finish();
    session_.reset();
    pair_.reset();
    std::filesystem::remove_all(dir_);
  }

  // Starts on a pair of the test's own, so the port can be taken away.
  void startWithPair(FrontEnd front = FrontEnd::console) {
    pair_ = std::make_unique<Pair>(dir_);
    ASSERT_TRUE(pair_->start());
    start(front);
    host_ = std::make_unique<HostEnd>(pair_->hostEnd());
    ASSERT_TRUE(host_->isOpen());
  }
  void start(FrontEnd front = FrontEnd::console) {
    seen_.front = front;
    session_ = std::make_unique<PrinterSession>(
        io_, options_, seen_,
        SessionParts{[front](const SessionEvent& e) { return words(front, e); }});
    ASSERT_EQ(session_->start(), 0) << seen_.allMessages();
  }
  // Sends a frame and waits for a reply that ends with `tail`.
  void exchange(std::string_view payload, std::string_view tail) {
    const std::size_t before = host_->poll().size();
    EXPECT_TRUE(host_->send(frame(payload)));
    ASSERT_TRUE(runUntil(io_, [&] {
      const std::string& got = host_->poll();
      return got.size() > before && got.find(tail, before) != std::string::npos;
    })) << host_->poll();
  }
  void command(const std::string& line) {
    session_->command(line);
    runReady(io_);
  }
  // The armed faults as the command line writes them.
  std::vector<std::string> armedFaults() const {
    std::vector<std::string> texts;
    for (const Fault& f : session_->snapshot().armedFaults) texts.push_back(faultText(f));
    return texts;
  }

  std::filesystem::path dir_;
  SessionOptions options_;
  // io_ and seen_ are handed to the session, so they are declared before it and destroyed after
  // it.
  asio::io_context io_;
  Collector seen_;
  std::unique_ptr<Pair> pair_;
  std::unique_ptr<PrinterSession> session_;
  std::unique_ptr<HostEnd> host_;
};

TEST_F(SessionTest, DebugSwitchesTheFrameTracesAndIsSaidBack) {
  startWithPair();
  command("debug on");
  exchange("{\x1c", "0267");
  // The payload was 123, FS, so the first trace also shows what frame() puts round it: STX and 33
  // in front, ETX and 0000 behind. The APERTURA GAVETA line is journal text proper and is the only
  // one left once debug is off.
  EXPECT_EQ(seen_.journal,
            (std::vector<std::string>{"Debug Com: [STX][33][123][FS][ETX]0000", "REC: [123][FS]",
                                      "========= APERTURA GAVETA ==============",
                                      "Debug: Sal: [STX][33][123][FS]0080[FS]0600[ETX]0267"}));
  command("debug off\r");
  seen_.journal.clear();
  exchange("{\x1c", "0267");
  EXPECT_EQ(seen_.journal, std::vector<std::string>{"========= APERTURA GAVETA =============="});
  EXPECT_TRUE(seen_.said("debug on"));
  EXPECT_TRUE(seen_.said("debug off"));
}

TEST_F(SessionTest, SaveWritesTheMemoryFileSaysWhereAndCleansTheSnapshot) {
  options_.save = SaveRule::manual;
  startWithPair();
  EXPECT_FALSE(session_->snapshot().memoryDirty);
  exchange("H\x1c", "\x03");  // one non-fiscal document opens
  SessionSnapshot shown = session_->snapshot();
  EXPECT_TRUE(shown.memoryDirty);
  EXPECT_EQ(shown.memory.counters[2], 1);  // lastNonFiscalNo
  EXPECT_EQ(shown.port, PortState::open);
  EXPECT_EQ(shown.device, (dir_ / "COM97").string());

  command("  save ");
  EXPECT_TRUE(seen_.said("saved " + (dir_ / "memoria.pf").string())) << seen_.allMessages();
  EXPECT_FALSE(session_->snapshot().memoryDirty);
  EXPECT_EQ(seen_.dirtyChanges, (std::vector<bool>{true, false}));
  const auto lines = fileLines(dir_ / "memoria.pf");
  ASSERT_EQ(lines.size(), 68u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Line 11 is lastNonFiscalNo, line 31 docState (a non-fiscal document open).
    EXPECT_EQ(lines[i], i == 10 ? "1\r" : i == 30 ? "2\r" : "0\r") << "line " << i + 1;
  }
}

TEST_F(SessionTest, FailedSaveSaysWhyAndTheRunGoesOn) {
  startWithPair();
  std::filesystem::create_directory(dir_ / "memoria.pf");  // not a file: cannot be replaced
  command("save");
  ASSERT_FALSE(seen_.messages.empty());
  EXPECT_EQ(seen_.messages.back().kind, MessageKind::error);
  EXPECT_NE(seen_.messages.back().text.find("memoria.pf"), std::string::npos)
      << seen_.allMessages();
  exchange("{\x1c", "0267");  // still answering
}

TEST_F(SessionTest, QuitIsAskedOfTheFrontEndBlankLinesAndUnknownWordsAreNot) {
  startWithPair();
  command("   ");
  EXPECT_TRUE(seen_.messages.empty());
  command("exit");
  // The words are case-sensitive, so "Save" is unknown; blanks and \r around a word are not part
  // of it, as "\tquit\r" shows.
  command("Save");
  EXPECT_FALSE(seen_.quit);
  EXPECT_EQ(seen_.allMessages(),
            "unknown command 'exit': use save, debug on, debug off or quit\n"
            "unknown command 'Save': use save, debug on, debug off or quit\n");
  command("\tquit\r");
  EXPECT_TRUE(seen_.quit);
}

TEST_F(SessionTest, FaultsAreArmedByNameAndSpentFaultsLeaveTheSnapshot) {
  std::string why;
  options_.faults.push_back(*parseFault("drop:1", why));
  startWithPair();
  session_->addFault(*parseFault("error0:B", why));
  runReady(io_);
  EXPECT_EQ(armedFaults(), (std::vector<std::string>{"drop:1", "error0:B:*"}));
  EXPECT_TRUE(host_->send(frame("{\x1c")));  // dropped: no reply
  ASSERT_TRUE(runUntil(io_, [&] { return session_->snapshot().armedFaults.size() == 1; }));
  EXPECT_EQ(armedFaults(), std::vector<std::string>{"error0:B:*"});
  session_->clearFaults();
  runReady(io_);
  EXPECT_TRUE(session_->snapshot().armedFaults.empty());
  exchange("{\x1c", "0267");
}

// A port that is missing at start is retried and opened as soon as it
// appears; the message names the device, the system's reason, and what a
// console user can do about it.
TEST_F(SessionTest, MissingPortIsRetriedUntilItAppears) {
  start();
  const std::string device = (dir_ / "COM97").string();
  ASSERT_FALSE(seen_.messages.empty());
  const auto& noPort = seen_.messages.front();
  EXPECT_EQ(noPort.kind, MessageKind::noPort);
  EXPECT_EQ(noPort.text, "cannot open the port " + device + ": " + noSuchFile() +
                             "; trying again until it appears (--create-pair makes the pair "
                             "in the folder, --port names another device)");
  EXPECT_EQ(session_->snapshot().port, PortState::waiting);

  pair_ = std::make_unique<Pair>(dir_);
  ASSERT_TRUE(pair_->start());
  ASSERT_TRUE(runUntil(io_, [&] { return session_->snapshot().port == PortState::open; }));
  EXPECT_TRUE(seen_.said("port open: " + device)) << seen_.allMessages();
  host_ = std::make_unique<HostEnd>(pair_->hostEnd());
  exchange("{\x1c", "0267");
}

// The window says the system's reason in Spanish too.
constexpr std::string_view kNoSuchFileSpanish = "no existe el archivo o la carpeta";

TEST_F(SessionTest, TheWindowKeepsItsOwnNoPortText) {
  start(FrontEnd::window);
  ASSERT_FALSE(seen_.messages.empty());
  EXPECT_EQ(seen_.messages.front().text, std::string(kNoPortWindow) + "\n" +
                                             (dir_ / "COM97").string() + ": " +
                                             std::string(kNoSuchFileSpanish));
}

// The printer's set-up instructions are about its own port: a port the
// user named is named back instead.
TEST_F(SessionTest, TheWindowNamesAPortTheUserGave) {
  options_.port = (dir_ / "ttyUSB7").string();
  start(FrontEnd::window);
  ASSERT_FALSE(seen_.messages.empty());
  EXPECT_EQ(seen_.messages.front().text, "Puerto " + options_.port +
                                             " no disponible: revise --port\n" + options_.port +
                                             ": " + std::string(kNoSuchFileSpanish));
}

TEST_F(SessionTest, CreatedPairIsAnnouncedOpenedAndEndedWithTheSession) {
  start();
  session_->createPair();
  ASSERT_TRUE(runUntil(io_, [&] { return session_->snapshot().port == PortState::open; }));
  const std::string hostPort = (dir_ / "COM96").string();
  EXPECT_TRUE(seen_.said("host port: " + hostPort)) << seen_.allMessages();
  EXPECT_EQ(session_->snapshot().hostPort, hostPort);
  {
    // In a block of its own so that the host end is closed before the session ends the pair.
    HostEnd host(hostPort);
    EXPECT_TRUE(host.send(frame("{\x1c")));
    // The reply is 18 bytes: STX, 33, 123 and FS make 4, then 0080, FS, 0600, ETX and 0267 add 4 +
    // 1 + 4 + 1 + 4.
    ASSERT_TRUE(runUntil(io_, [&] { return host.poll().size() >= 18; }));
  }
  EXPECT_EQ(session_->finish(), 0);
  session_.reset();
  EXPECT_FALSE(std::filesystem::exists(hostPort));
}

// "Crear Puerto" makes a pair as --create-pair does, and it is made again
// when its socat is killed.
TEST_F(SessionTest, APairOfTheWindowsThatEndsIsMadeAgainAndSaid) {
  start(FrontEnd::window);
  session_->createPair();
  const std::string device = (dir_ / "COM97").string();
  ASSERT_TRUE(runUntil(io_, [&] { return seen_.said("Puerto abierto: " + device); }))
      << seen_.allMessages();
  const std::vector<pid_t> first = socatChildren();
  ASSERT_EQ(first.size(), 1u);
  ::kill(first[0], SIGKILL);
  ASSERT_TRUE(runUntil(io_, [&] { return seen_.said("Puerto recuperado: " + device); }))
      << seen_.allMessages();
  EXPECT_TRUE(seen_.said("El par de puertos terminó (signal 9): se crea de nuevo"))
      << seen_.allMessages();
  const std::vector<pid_t> again = socatChildren();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_NE(again[0], first[0]);
  HostEnd host((dir_ / "COM96").string());
  EXPECT_TRUE(host.send(frame("{\x1c")));
  ASSERT_TRUE(runUntil(io_, [&] { return host.poll().size() >= 18; }));
}

TEST_F(SessionTest, LostPortIsReportedOnceAndReopened) {
  startWithPair();
  pair_->stop();
  ASSERT_TRUE(runUntil(io_, [&] { return session_->snapshot().port == PortState::waiting; }));
  ASSERT_TRUE(runHandlers(io_, 2));  // two retries with the device gone
  ASSERT_TRUE(pair_->start());
  ASSERT_TRUE(runUntil(io_, [&] { return session_->snapshot().port == PortState::open; }));
  const std::string device = (dir_ / "COM97").string();
  int lost = 0;
  for (const auto& m : seen_.messages) lost += m.text.starts_with("port lost: " + device);
  EXPECT_EQ(lost, 1) << seen_.allMessages();
  EXPECT_TRUE(seen_.said("port back: " + device)) << seen_.allMessages();
  host_ = std::make_unique<HostEnd>(pair_->hostEnd());
  exchange("{\x1c", "0267");
}

// A host on --listen that closes its connection has left, as a person
// leaves: the line waits for the next, and each surface says so in its own
// language, not as a port lost.
struct HostLeavesCase {
  const char* name;
  FrontEnd front;
  const char* connected;
  const char* left;
};

// Takes the session fixture over whole; the test calls start() rather than startWithPair(), so
// pair_ and host_ stay null and the host is a TCP socket.
class HostLeavesTest : public SessionTest, public testing::WithParamInterface<HostLeavesCase> {};

TEST_P(HostLeavesTest, IsSaidAsNewsInTheSurfacesLanguage) {
  // Port 0 lets the system choose a free one, so the address to connect to is read back from the
  // snapshot.
  options_.listen = "127.0.0.1:0";
  start(GetParam().front);
  const std::string address = session_->snapshot().device;
  // The second visit shows that listening goes on after a host has left.
  for (int visit = 0; visit < 2; ++visit) {
    asio::ip::tcp::socket host = connectLocal(io_, portOf(address));
    ASSERT_TRUE(runUntil(io_, [&] { return session_->snapshot().port == PortState::open; }));
    // The session names its peer by the address it sees, which is the local endpoint of the host's
    // socket. It is read before close(), while the socket still has one.
    const std::string peer = "127.0.0.1:" + std::to_string(host.local_endpoint().port());
    EXPECT_TRUE(seen_.said(GetParam().connected + peer)) << seen_.allMessages();
    host.close();
    ASSERT_TRUE(runUntil(io_, [&] { return session_->snapshot().port == PortState::waiting; }));
    EXPECT_TRUE(seen_.said(GetParam().left + peer)) << seen_.allMessages();
  }
  for (const auto& m : seen_.messages) {
    EXPECT_NE(m.kind, MessageKind::error) << m.text;
    EXPECT_EQ(m.text.find("Puerto perdido"), std::string::npos) << m.text;
    EXPECT_EQ(m.text.find("the host closed"), std::string::npos) << m.text;
  }
}

INSTANTIATE_TEST_SUITE_P(Session, HostLeavesTest,
                         testing::Values(HostLeavesCase{"Console", FrontEnd::console,
                                                        "host connected: ", "host disconnected: "},
                                         HostLeavesCase{"Window", FrontEnd::window,
                                                        "Host conectado: ", "Host desconectado: "}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionTest, JournalFileGetsEveryLineAsUtf8) {
  options_.journal = dir_ / "roll.txt";
  startWithPair();
  exchange("{\x1c", "0267");
  // Read while the session is still running: a line must have reached the file by the time the
  // reply has arrived. Its lines end in a bare \n, unlike those of the memory file.
  EXPECT_EQ(fileLines(options_.journal),
            std::vector<std::string>{"========= APERTURA GAVETA =============="});
  EXPECT_EQ(seen_.journal, fileLines(options_.journal));
}

// The way out: a save asked for at exit that fails is a failed run.
TEST_F(SessionTest, FailedSaveOnExitGivesStatusOne) {
  options_.save = SaveRule::exit;
  startWithPair();
  std::filesystem::create_directory(dir_ / "memoria.pf");
  EXPECT_EQ(session_->finish(), 1);
  EXPECT_EQ(seen_.messages.back().kind, MessageKind::error);
  session_.reset();
}

TEST_F(SessionTest, SaveOnExitSavesAndGivesStatusZero) {
  options_.save = SaveRule::exit;
  startWithPair();
  exchange("H\x1c", "\x03");
  EXPECT_EQ(session_->finish(), 0);
  session_.reset();
  EXPECT_EQ(fileLines(dir_ / "memoria.pf").at(10), "1\r");
}

// One simulator per folder, refused before the pair or the memory file is
// touched.
TEST_F(SessionTest, AFolderInUseIsRefusedBeforeAnythingIsTouched) {
  const FolderLock::Result other = FolderLock::acquire(dir_);
  ASSERT_TRUE(other.lock);
  options_.createPair = true;
  options_.save = SaveRule::exit;
  session_ = std::make_unique<PrinterSession>(io_, options_, seen_);
  EXPECT_EQ(session_->start(), 1);
  EXPECT_EQ(session_->finish(), 0);
  session_.reset();
  ASSERT_EQ(seen_.messages.size(), 1u) << seen_.allMessages();
  EXPECT_EQ(seen_.messages[0].text,
            "folder " + dir_.string() + " is in use by process " + std::to_string(::getpid()));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "COM97"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "memoria.pf"));
}

}  // namespace

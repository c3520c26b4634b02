// The control channel's requests, answered through a collecting peer: no
// sockets, so each answer is checked exactly.
#include "control/control.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include "control/memory_json.h"
#include "fake_target.h"
#include "net/asio.h"
#include "small_stack.h"

namespace krv::test {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// Feeds request lines to a Control and checks the JSON that comes back, with a FakeTarget as the
// printer and a peer that parses what it is sent into `got`. Answers and events share that list in
// order of arrival, so tests count both when they index it. ControlTest seeds the target and the
// journal; tests then drive Control through request() and notifications such as journalLine and
// frameOut. Answers arrive within those calls, except a timeout, which needs the io_context to
// run. Parameter tables put many inputs through one test body, while assignSlot and JournalHistory
// are tested without a Control.
struct CollectingPeer : ControlPeer {
  void sendResponse(std::shared_ptr<const std::string> line) override { take(*line); }
  void sendEvent(std::shared_ptr<const std::string> line) override { take(*line); }
  bool isOpen() const override { return open; }
  // Runs the callback at once, since take() has already stored the line and nothing waits to be
  // sent. Work handed over here is therefore done before request() returns.
  void afterFlush(std::function<void()> then) override { then(); }
  // Only records that the connection was ended; tests read `open` to learn whether a request
  // closed it.
  void end() override { open = false; }
  // An ASSERT leaves just this function, so a badly framed line marks the test failed and is not
  // added to `got`.
  void take(const std::string& line) {
    // Must come first, because back() on an empty string is undefined.
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(line.back(), '\n') << "one object per line";
    // The first line break found has to be the last character, which rules out a second one
    // earlier in the line.
    ASSERT_EQ(line.find('\n'), line.size() - 1) << "no line break inside an object";
    got.push_back(json::parse(line));
  }
  std::vector<json> got;
  bool open = true;
};

// True when every key of `want` is in `have` with the same value, recursively
// for objects: the rest of an answer may hold more.
::testing::AssertionResult contains(const json& have, const json& want) {
  // Anything but an object is compared whole, so a list must match in length, order and full
  // content: an extra field in an element of "lines" is a mismatch, though the same extra field in
  // an enclosing object is ignored.
  if (!want.is_object()) {
    if (have == want) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << have.dump() << " is not " << want.dump();
  }
  for (const auto& [key, value] : want.items()) {
    // Checked before have[key] below, because indexing a const json by a key it does not hold is
    // undefined.
    if (!have.is_object() || !have.contains(key)) {
      return ::testing::AssertionFailure() << "no '" << key << "' in " << have.dump();
    }
    auto r = contains(have[key], value);
    // Each level adds its key on the way out, so the path reads from the inside outwards: a
    // missing counter ends in "no 'lastInvoiceNo' in {...} (at 'counters') (at 'status')".
    if (!r) return r << " (at '" << key << "')";
  }
  return ::testing::AssertionSuccess();
}

// GoogleTest builds a new fixture for each test and each parameter, so journal numbers,
// subscriptions and the target's counts start afresh every time.
class ControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    target.snapshot.memory.counters[0] = 41;  // lastInvoiceNo
    // While this slot is not 0, set, load and restore answer document_open, so tests that change
    // memory first put it back to 0.
    target.snapshot.memory.counters[7] = 1;   // docState: an invoice open
    // Slot 1 is reported as baseG. The 10000 here also matters to the overflow case in
    // MemoryRequests, which adds to it.
    target.snapshot.memory.docTotals[1] = 10000;
    target.snapshot.memory.invoiceTotals[8] = 3;
    // The last of the table's 17 slots; the tests reach it by its place in "slots" or by number.
    // The negative value shows that the sign survives status and load.
    target.snapshot.memory.creditTotals[16] = -5;
    target.snapshot.fiscalStatus = "8620";
    target.snapshot.memoryChanged = true;
    // These three lines take the numbers 1 to 3, so the next line printed in a test is number 4.
    // Adding a line here shifts the numbers expected throughout the tests.
    control.journalLine("Impresora DEMO KRV");
    control.journalLine("FACTURA");
    control.journalLine("TOTAL 116,00");
  }

  // For requests answered before request() returns. A wait that stays pending, or a blank line,
  // has to call control.request directly, as the count below would fail.
  json ask(std::string_view line) {
    const std::size_t before = peer->got.size();
    control.request(peer, line);
    EXPECT_EQ(peer->got.size(), before + 1) << "exactly one answer to " << line;
    // The check above does not stop the test, so with no new answer this returns the previous one,
    // or a null json when there has been none.
    return peer->got.empty() ? json() : peer->got.back();
  }

  // Runs the io_context until `done` or ten seconds have passed.
  bool pumpUntil(const std::function<bool()>& done) {
    // The steady clock is not moved by changes to the system time, so the limit stays ten real
    // seconds.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // Once an io_context runs out of work it counts as stopped, and later runs return at once
      // without handling anything until it is restarted.
      io.restart();
      // Handles at most one handler and waits no longer than 20 ms for it, so `done` and the
      // deadline are looked at again regularly.
      io.run_one_for(20ms);
    }
    return true;
  }

  asio::io_context io;
  FakeTarget target;
  Control control{io, target};
  std::shared_ptr<CollectingPeer> peer = std::make_shared<CollectingPeer>();
};

// One request and a part of its answer, both as JSON text; contains() does the comparison, so
// fields left out of `answer` are not checked.
struct Exchange {
  const char* name;
  const char* request;
  const char* answer;  // what the answer must contain
};

// ControlTest already derives from ::testing::Test, so the parameter is added with
// WithParamInterface; TestWithParam would bring in a second Test base.
class Requests : public ControlTest, public ::testing::WithParamInterface<Exchange> {};

TEST_P(Requests, AnswerCarriesWhatWasAsked) {
  const json answer = ask(GetParam().request);
  EXPECT_TRUE(contains(answer, json::parse(GetParam().answer))) << answer.dump();
}

// The expected values rest on SetUp's three journal lines and the target's clock: 14:32:07 with an
// offset of -3600 seconds reads 13:32:07. "from" may lie past the end, 99 giving no lines and next
// 4, but 0 and 18446744073709551615 are refused. SubscribeSome asks for frame, then journal, and
// is told journal, then frame: lists compare in order, so the answer's order is not the request's.
// The lambda's names become test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Control, Requests,
    ::testing::Values(
        Exchange{"StatusNamesEverySlot", R"({"request":"status"})",
                 R"({"ok":true,"status":{"docState":1,"fiscalStatus":"8620",
                     "counters":{"lastInvoiceNo":41,"docState":1},
                     "docTotals":{"baseG":10000},"invoiceTotals":{"igtf":3},
                     "memory":{"changed":true},"journalNext":4}})"},
        Exchange{"StatusKeepsUnusedSlots", R"({"request":"status"})",
                 R"({"status":{"creditTotals":{"slots":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,-5]}}})"},
        Exchange{"IdEchoed", R"({"id":"a-1","request":"reset"})", R"({"id":"a-1","ok":true})"},
        Exchange{"IdEchoedOnError", R"({"id":7,"request":"nope"})",
                 R"({"id":7,"ok":false,"code":"unknown_request"})"},
        Exchange{"NotJson", R"({"request":)", R"({"ok":false,"code":"bad_json"})"},
        Exchange{"NotAnObject", R"(["status"])", R"({"ok":false,"code":"bad_request"})"},
        Exchange{"RequestMissing", R"({"id":1})", R"({"ok":false,"code":"bad_request"})"},
        Exchange{"RequestNotText", R"({"request":5})", R"({"ok":false,"code":"bad_request"})"},
        Exchange{"CarriageReturnIgnored", "{\"request\":\"reset\"}\r", R"({"ok":true})"},
        Exchange{"JournalFrom", R"({"request":"journal","from":2})",
                 R"({"ok":true,"lines":[{"n":2,"text":"FACTURA"},{"n":3,"text":"TOTAL 116,00"}],
                     "first":1,"next":4})"},
        Exchange{"JournalMax", R"({"request":"journal","from":1,"max":1})",
                 R"({"lines":[{"n":1,"text":"Impresora DEMO KRV"}],"next":2})"},
        Exchange{"JournalPastTheEnd", R"({"request":"journal","from":99})",
                 R"({"ok":true,"lines":[],"next":4})"},
        Exchange{"JournalFromZero", R"({"request":"journal","from":0})",
                 R"({"ok":false,"code":"bad_request"})"},
        Exchange{"JournalFromNotNumber", R"({"request":"journal","from":"2"})",
                 R"({"ok":false,"code":"bad_request"})"},
        Exchange{"JournalFromHuge", R"({"request":"journal","from":18446744073709551615})",
                 R"({"ok":false,"code":"bad_request"})"},
        Exchange{"FaultAdd", R"({"request":"fault","action":"add","fault":"drop:1"})",
                 R"({"ok":true,"faults":["drop:1"]})"},
        Exchange{
            "FaultAddBadGrammar", R"({"request":"fault","action":"add","fault":"drop:x"})",
            R"({"ok":false,"code":"bad_request","error":"bad fault 'drop:x': expected drop:N"})"},
        Exchange{"FaultAddMissing", R"({"request":"fault","action":"add"})",
                 R"({"ok":false,"code":"bad_request"})"},
        Exchange{"FaultList", R"({"request":"fault","action":"list"})",
                 R"({"ok":true,"faults":[]})"},
        Exchange{"FaultNoAction", R"({"request":"fault"})", R"({"ok":false,"code":"bad_request"})"},
        Exchange{"FaultUnknownAction", R"({"request":"fault","action":"arm"})",
                 R"({"ok":false,"code":"bad_request"})"},
        Exchange{"ClockSet", R"({"request":"clock","action":"set","time":"2025-12-31 23:59"})",
                 R"({"ok":true,"clock":{"time":"2025-12-31 23:59:00","frozen":false}})"},
        Exchange{"ClockSetNotADate",
                 R"({"request":"clock","action":"set","time":"2025-02-30 10:00"})",
                 R"({"ok":false,"code":"bad_request"})"},
        Exchange{"ClockOffset", R"({"request":"clock","action":"offset","seconds":-3600})",
                 R"({"ok":true,"clock":{"time":"2024-03-15 13:32:07"}})"},
        Exchange{"ClockOffsetNotWhole", R"({"request":"clock","action":"offset","seconds":1.5})",
                 R"({"ok":false,"code":"bad_request"})"},
        Exchange{"ClockFreeze", R"({"request":"clock","action":"freeze"})",
                 R"({"ok":true,"clock":{"frozen":true}})"},
        Exchange{"ClockRead", R"({"request":"clock"})",
                 R"({"ok":true,"clock":{"time":"2024-03-15 14:32:07","frozen":false}})"},
        Exchange{"DebugOn", R"({"request":"debug","action":"on"})", R"({"ok":true,"debug":true})"},
        Exchange{"DebugOther", R"({"request":"debug","action":"loud"})",
                 R"({"ok":false,"code":"bad_request"})"},
        Exchange{"Save", R"({"request":"save"})", R"({"ok":true,"path":"/printer/memoria.pf"})"},
        Exchange{"WaitAlreadyPrinted", R"({"request":"wait","journal":"TOTAL"})",
                 R"({"ok":true,"line":{"n":3,"text":"TOTAL 116,00"}})"},
        Exchange{"WaitRegexAlreadyPrinted",
                 R"({"request":"wait","journal":"^T[A-Z]+ \\d+,00$","regex":true})",
                 R"({"ok":true,"line":{"n":3}})"},
        Exchange{"WaitBadRegex", R"({"request":"wait","journal":"(","regex":true})",
                 R"({"ok":false,"code":"bad_request"})"},
        Exchange{"WaitNeitherKind", R"({"request":"wait","timeoutMs":5})",
                 R"({"ok":false,"code":"bad_request"})"},
        Exchange{"WaitBothKinds", R"({"request":"wait","journal":"X","frame":"E"})",
                 R"({"ok":false,"code":"bad_request"})"},
        Exchange{"WaitFrameTwoCharacters", R"({"request":"wait","frame":"EE"})",
                 R"({"ok":false,"code":"bad_request"})"},
        Exchange{"WaitFrameCodeTooBig", R"({"request":"wait","frame":"#256"})",
                 R"({"ok":false,"code":"bad_request"})"},
        Exchange{"WaitNegativeTimeout", R"({"request":"wait","journal":"X","timeoutMs":-1})",
                 R"({"ok":false,"code":"bad_request"})"},
        Exchange{"SubscribeSome", R"({"request":"subscribe","events":["frame","journal"]})",
                 R"({"ok":true,"events":["journal","frame"]})"},
        Exchange{"SubscribeUnknown", R"({"request":"subscribe","events":["noise"]})",
                 R"({"ok":false,"code":"bad_request"})"}),
    [](const auto& info) { return std::string(info.param.name); });

// Checks the effect on the target, where the table above looks only at the answers: one reset,
// debug switched on, and the fault's text passed on unchanged.
TEST_F(ControlTest, RequestsReachThePrinter) {
  ask(R"({"request":"reset"})");
  ask(R"({"request":"debug","action":"on"})");
  ask(R"({"request":"fault","action":"add","fault":"busy:0800:2"})");
  EXPECT_EQ(target.resets, 1);
  EXPECT_TRUE(target.debug);
  EXPECT_EQ(target.faults, std::vector<std::string>{"busy:0800:2"});
  // The answer to clear carries the list as it stands afterwards. An empty list matches only an
  // empty list, so a fault left behind would fail here.
  EXPECT_TRUE(
      contains(ask(R"({"request":"fault","action":"clear"})"), json::parse(R"({"faults":[]})")));
  EXPECT_TRUE(target.faults.empty());
}

TEST_F(ControlTest, FailedSaveIsAnErrorNotSuccess) {
  // Makes the target's save fail; the same text must come back in "error", so the client learns
  // the cause.
  target.saveError = "cannot write /printer/memoria.pf: read-only file system";
  const json answer = ask(R"({"request":"save"})");
  // nlohmann turns a brace list of pairs that each begin with a string into an object, so this is
  // {"ok":false,"code":"failed","error":...}.
  EXPECT_TRUE(contains(answer, {{"ok", false}, {"code", "failed"}, {"error", target.saveError}}));
}

// Spaces and tabs alone count as blank too. Such a line is skipped in silence, not answered with
// bad_json.
TEST_F(ControlTest, BlankLinesGetNoAnswer) {
  control.request(peer, "");
  control.request(peer, "  \t");
  EXPECT_TRUE(peer->got.empty());
}

TEST_F(ControlTest, QuitAnswersBeforeTheProgramEnds) {
  control.request(peer, R"({"id":9,"request":"quit"})");
  ASSERT_EQ(peer->got.size(), 1u);
  EXPECT_TRUE(contains(peer->got[0], {{"id", 9}, {"ok", true}}));
  // Already counted here because the peer's afterFlush does not delay its callback; the io_context
  // need not run.
  EXPECT_EQ(target.quits, 1);
}

TEST_F(ControlTest, WaitForAJournalLineStillToCome) {
  control.request(peer, R"({"id":1,"request":"wait","journal":"CORTE","from":4})");
  EXPECT_TRUE(peer->got.empty()) << "nothing matches yet";
  // The wait's text needs to be only a part of the line. The answer is sent from inside this call.
  control.journalLine("========= CORTE DE PAPEL ===============");
  ASSERT_EQ(peer->got.size(), 1u);
  EXPECT_TRUE(contains(peer->got[0], json::parse(R"({"id":1,"ok":true,"line":{"n":4}})")));
  control.journalLine("========= CORTE DE PAPEL ===============");
  EXPECT_EQ(peer->got.size(), 1u) << "a wait is answered once";
}

TEST_F(ControlTest, WaitFromSkipsEarlierLines) {
  control.request(peer, R"({"request":"wait","journal":"FACTURA","from":3,"timeoutMs":60000})");
  EXPECT_TRUE(peer->got.empty());
  control.journalLine("FACTURA");
  ASSERT_EQ(peer->got.size(), 1u);
  EXPECT_EQ(peer->got[0]["line"]["n"], 4);
}

TEST_F(ControlTest, WaitForAFrameKindAnswered) {
  control.request(peer, R"({"id":"e","request":"wait","frame":"E"})");
  // The literal is split because a hex escape takes in every hex digit that follows: "\x1c0080"
  // would be read as one escape. The command is the third byte, after the start byte and the
  // sequence character, here '@'.
  control.frameOut(
      "\x02!@\x1c"
      "0080\x1c"
      "3600\x03"
      "0000");
  EXPECT_TRUE(peer->got.empty()) << "an answer to another command";
  // Command 'E' this time. It is the second frame sent, and frames that matched no wait are
  // counted too, hence "n":2 in the answer.
  control.frameOut(
      "\x02\"E\x1c"
      "0080\x1c"
      "0600\x03"
      "0000");
  ASSERT_EQ(peer->got.size(), 1u);
  EXPECT_TRUE(
      contains(peer->got[0], json::parse(R"({"id":"e","ok":true,"frame":{"n":2,"command":"E"}})")));
  // Already answered: a later wait returns at once unless it asks for a newer reply.
  EXPECT_TRUE(contains(ask(R"({"request":"wait","frame":"E"})"), {{"ok", true}}));
  // Frame 2 is the latest reply to 'E', and "after":2 asks for a higher number, so this wait stays
  // pending. It is sent without ask() for that reason.
  control.request(peer, R"({"request":"wait","frame":"E","after":2})");
  // The two are the first wait's answer and the one ask() received; the last wait has added
  // nothing.
  EXPECT_EQ(peer->got.size(), 2u);
}

TEST_F(ControlTest, WaitForAnUntypeableCommand) {
  // A command byte that is not a printable character is written as # and its decimal value, in the
  // request as in the answer: 0x80 is #128. The limit is one byte, so the table above has #256
  // refused.
  control.request(peer, R"({"request":"wait","frame":"#128"})");
  control.frameOut(
      std::string("\x02!\x80\x03"
                  "0080\x1c"
                  "0600\x1c"
                  "X\x03"
                  "0000"));
  ASSERT_EQ(peer->got.size(), 1u);
  EXPECT_EQ(peer->got[0]["frame"]["command"], "#128");
}

TEST_F(ControlTest, WaitTimesOut) {
  control.request(peer, R"({"id":3,"request":"wait","journal":"never","timeoutMs":20})");
  // The timeout is a timer on the io_context and fires only while that runs. The ASSERT also
  // protects got[0] below, which must not be read from an empty list.
  ASSERT_TRUE(pumpUntil([&] { return !peer->got.empty(); }));
  EXPECT_TRUE(contains(peer->got[0], {{"id", 3}, {"ok", false}, {"code", "timeout"}}));
}

TEST_F(ControlTest, WaitOfAClientThatLeftIsDropped) {
  control.request(peer, R"({"request":"wait","journal":"later","timeoutMs":60000})");
  // Stands for a client that went away by itself: Control is not told, and isOpen() is what shows
  // it.
  peer->open = false;
  control.journalLine("later");
  // The line matched the wait, yet nothing was sent to the closed peer. This has to be looked at
  // before the peer is released below.
  EXPECT_TRUE(peer->got.empty());
  peer.reset();  // the connection is gone; nothing may refer to it
  control.journalLine("later");
}

TEST_F(ControlTest, EventsGoOnlyToWhatWasSubscribed) {
  ask(R"({"request":"subscribe","events":["journal"]})");
  // A second client of the same Control, with its own subscriptions. The two choose different
  // kinds, so an event sent to the wrong one changes a count below.
  auto other = std::make_shared<CollectingPeer>();
  control.request(other, R"({"request":"subscribe","events":["frame","fault","check"]})");
  control.journalLine("L\xc3\xadnea");
  // Split before "0000" so that \x03 does not take in the digits. Its bytes are the ones expected
  // below: 02 21 7B 1C 03 30 30 30 30.
  control.frameIn(
      "\x02!{\x1c\x03"
      "0000");
  control.frameOut(
      "\x02!{\x1c"
      "0080\x1c"
      "0600\x03"
      "0267");
  control.faultStruck("*** FALLA SIMULADA: sin respuesta ***");
  control.hostFinding("checksum", "check characters 0000, expected 0123");

  // The answer to subscribe and one journal event; the frames, the fault and the check did not
  // reach this client.
  ASSERT_EQ(peer->got.size(), 2u);
  // Compared whole and not through contains(), so the event may hold no further field. The bytes
  // c3 ad given above are the UTF-8 form of the accented letter.
  EXPECT_EQ(peer->got[1], json::parse(R"({"event":"journal","n":4,"text":"Línea"})"));
  // The answer to subscribe, then four events in the order they were raised: frame in, frame out,
  // fault, check.
  ASSERT_EQ(other->got.size(), 5u);
  // "text" names the control bytes and gives the sequence character and the command in decimal,
  // 0x21 as [33] and 0x7B as [123]. Frames in and out are numbered separately, so the reply below
  // is "n":1 as well.
  EXPECT_TRUE(
      contains(other->got[1], json::parse(R"({"event":"frame","dir":"in","n":1,"command":"{",
      "hex":"02217B1C0330303030","text":"[STX][33][123][FS][ETX]0000"})")));
  EXPECT_TRUE(
      contains(other->got[2], json::parse(R"({"event":"frame","dir":"out","n":1,"command":"{"})")));
  EXPECT_TRUE(contains(other->got[3],
                       {{"event", "fault"}, {"text", "*** FALLA SIMULADA: sin respuesta ***"}}));
  EXPECT_TRUE(contains(other->got[4], {{"event", "check"}, {"check", "checksum"}}));
  // Status counts frames and host findings whether or not the client asking has subscribed to
  // them.
  EXPECT_TRUE(contains(
      ask(R"({"request":"status"})"),
      json::parse(R"({"status":{"hostFindings":{"checksum":1},"framesIn":1,"framesOut":1}})")));
}

TEST_F(ControlTest, EventTextIsEscapedAsJson) {
  ask(R"({"request":"subscribe","events":["journal"]})");
  // Has a quote, a backslash, a control character and a three-byte UTF-8 character. Getting the
  // same string back after parsing shows that the escaping loses nothing.
  const std::string awkward = "a \"quote\", a \\ and a \x01 \xe2\x82\xac";
  control.journalLine(awkward);
  ASSERT_EQ(peer->got.size(), 2u);
  EXPECT_EQ(peer->got[1]["text"], awkward);
}

TEST_F(ControlTest, SubscribingTwiceSendsEachEventOnce) {
  ask(R"({"request":"subscribe"})");
  ask(R"({"request":"unsubscribe","events":["journal"]})");
  ask(R"({"request":"subscribe","events":["journal"]})");
  // Three answers so far. The journal was subscribed, dropped and subscribed again, so one line
  // must bring the count to 4, not 5.
  const std::size_t before = peer->got.size();
  control.journalLine("once");
  EXPECT_EQ(peer->got.size(), before + 1);
  // With no "events" list, unsubscribe ends the journal subscription as well; its answer is the
  // fifth entry and the next line adds none.
  ask(R"({"request":"unsubscribe"})");
  control.journalLine("none");
  EXPECT_EQ(peer->got.size(), before + 2) << "only the unsubscribe answer";
}

// Lines no client should send, each refused in its own words without
// anything carried out, on a thread with the session's smallest stack: a
// value walked once per level of nesting would overflow it.
struct HostileLine {
  const char* name;
  // A std::string because several lines are put together at run time by nested(); a plain literal
  // would have to spell out ten thousand levels.
  std::string line;
  const char* code;
  std::string error;
};

// Repeats `open`, adds `inner` once, then repeats `close`: "[", "", "]" with 2 levels gives [[]],
// and an opening {"a": around 1 gives {"a":{"a":1}}.
std::string nested(const std::string& open, const std::string& inner, const std::string& close,
                   int levels) {
  std::string out;
  for (int i = 0; i < levels; ++i) out += open;
  out += inner;
  for (int i = 0; i < levels; ++i) out += close;
  return out;
}

// The request's own braces count as a level: 64 brackets inside it make 65 and are refused, 63
// make 64 and are read.
const std::string kTooDeep = "the request is nested deeper than 64 levels";
const std::string kBadId = "'id' must be a text, a number or null";

class HostileLines : public ControlTest, public ::testing::WithParamInterface<HostileLine> {};

TEST_P(HostileLines, AreRefusedInTheChannelsWordsAndChangeNothing) {
  // The first pass is a trusted client with no token required, the second an untrusted one after a
  // token is set. The order matters, because requireToken stays in force for the rest of the test.
  for (const bool fromElsewhere : {false, true}) {
    if (fromElsewhere) control.requireToken("s3cret-token-0123456789");
    auto p = std::make_shared<CollectingPeer>();
    p->trusted = !fromElsewhere;
    // Parsing, refusing and destroying the value all have to fit in the small stack, so recursion
    // in any of them would show up here.
    onSmallStack([&] { control.request(p, GetParam().line); });
    ASSERT_EQ(p->got.size(), 1u);
    const json& answer = p->got[0];
    // An id that was refused or could not be read is not echoed, not even in part.
    EXPECT_FALSE(answer.contains("id")) << answer.dump();
    if (fromElsewhere) {
      // A client without the token gets this same code whether its line was too deep, broken or
      // had a bad id, so the answer does not reveal how the line was read.
      EXPECT_EQ(answer["code"], "unauthorized") << "nothing of the line before the token";
      EXPECT_FALSE(p->open);
    } else {
      EXPECT_EQ(answer["code"], GetParam().code);
      EXPECT_EQ(answer["error"], GetParam().error);
      EXPECT_TRUE(p->open) << "a malformed line never closes the channel";
    }
  }
  // Most of the lines ask for a reset, so a count of 0 after both passes shows that none was
  // carried out before its line was refused.
  EXPECT_EQ(target.resets, 0);
}

// Byte positions count from 1. In {"request":"reset",} the comma is byte 19 and the brace that
// should not follow it is 20. In NotUtf8 the byte ff comes after 14 good ones, and in OverlongUtf8
// c0 af, a two-byte spelling of '/', begins at 25. IdNestedTenThousandDeep also carries a wrong
// token, which plays no part in the first pass, where none is required.
INSTANTIATE_TEST_SUITE_P(
    Control, HostileLines,
    ::testing::Values(
        HostileLine{"IdNestedTenThousandDeep",
                    R"({"request":"reset","token":"guess-0123456789","id":)" +
                        nested("[", "", "]", 10000) + "}",
                    "bad_request", kTooDeep},
        HostileLine{"FieldNestedTenThousandDeep",
                    R"({"request":"reset","x":)" + nested(R"({"a":)", "1", "}", 10000) + "}",
                    "bad_request", kTooDeep},
        HostileLine{"ThirtyThousandOpenedNeverClosed", std::string(30000, '['), "bad_request",
                    kTooDeep},
        HostileLine{"SixtyFiveLevels",
                    R"({"request":"reset","id":)" + nested("[", "", "]", 64) + "}", "bad_request",
                    kTooDeep},
        HostileLine{"SixtyFourLevelsAreReadButNoId",
                    R"({"request":"reset","id":)" + nested("[", "", "]", 63) + "}", "bad_request",
                    kBadId},
        HostileLine{"IdAList", R"({"request":"reset","id":[1]})", "bad_request", kBadId},
        HostileLine{"IdAnObject", R"({"request":"reset","id":{"n":1}})", "bad_request", kBadId},
        HostileLine{"IdTrue", R"({"request":"reset","id":true})", "bad_request", kBadId},
        HostileLine{"NotJson", R"({"request":"reset",})", "bad_json",
                    "the line is not JSON (wrong by byte 20)"},
        HostileLine{"CutShort", R"({"request":"reset")", "bad_json",
                    "the line ends before its JSON value does"},
        HostileLine{"NotUtf8", "{\"request\":\"re\xffset\"}", "bad_json",
                    "the line is not UTF-8 (byte 15)"},
        HostileLine{"OverlongUtf8", "{\"request\":\"reset\",\"x\":\"\xc0\xaf\"}", "bad_json",
                    "the line is not UTF-8 (byte 25)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControlTest, IdOfEveryAllowedKindIsEchoed) {
  // 18446744073709551615 is the largest unsigned 64-bit value; it must come back digit for digit,
  // which a signed integer or a double could not do.
  for (const char* id : {R"("a-1")", "7", "-2.5", "18446744073709551615", R"("")"}) {
    const json answer = ask(std::string(R"({"request":"reset","id":)") + id + "}");
    EXPECT_EQ(answer["id"], json::parse(id)) << answer.dump();
  }
  // A null id is accepted but treated as absent, so the answer has no "id".
  EXPECT_FALSE(ask(R"({"request":"reset","id":null})").contains("id"));
  // Five ids in the loop and the null one: each request was carried out as well as answered.
  EXPECT_EQ(target.resets, 6);
}

// A suite's set-up: the memory set by name, loaded whole, kept and brought
// back; never under a document the host has open.
TEST_F(ControlTest, MemoryIsSetLoadedKeptAndRestoredBetweenDocuments) {
  // SetUp leaves docState at 1, so the change is refused although the name and the value are good.
  json refused = ask(R"({"request":"set","name":"lastInvoiceNo","value":5})");
  EXPECT_TRUE(contains(refused, json::parse(R"({"ok":false,"code":"document_open"})")));
  // A snapshot only reads the memory, so it is allowed while a document is open, and it keeps
  // docState 1 with the rest.
  EXPECT_TRUE(contains(ask(R"({"request":"snapshot","name":"invoice open"})"),
                       json::parse(R"({"ok":true,"memory":{"docState":1}})")));
  for (const char* r :
       {R"({"request":"load","memory":{}})", R"({"request":"restore","name":"invoice open"})"}) {
    EXPECT_EQ(ask(r)["code"], "document_open") << r;
  }
  // The target's memory was not written by any of the three refused requests.
  EXPECT_EQ(target.loads, 0);

  // Written straight into the target, as if the host had finished its document.
  target.snapshot.memory.counters[7] = 0;
  // 9999999999 is the highest value a counter takes and does not fit in 32 bits. The answer gives
  // the whole table, so the neighbouring lastCreditNoteNo is seen to be still 0.
  EXPECT_TRUE(
      contains(ask(R"({"request":"set","name":"counters.lastInvoiceNo","value":9999999999})"),
               json::parse(R"({"ok":true,"memory":{"counters":{"lastInvoiceNo":9999999999,
                                       "lastCreditNoteNo":0}}})")));
  EXPECT_EQ(target.snapshot.memory.docTotals[1], 10000) << "set changes one slot only";
  // Kept with slot 16 of invoiceTotals at 0 and the new invoice number, which is what the restore
  // below has to bring back after the slot is set to -7.
  ask(R"({"request":"snapshot","name":"clean"})");
  ask(R"({"request":"set","name":"invoiceTotals.16","value":-7})");
  EXPECT_EQ(target.snapshot.memory.invoiceTotals[16], -7);
  EXPECT_EQ(ask(R"({"request":"restore","name":"clean"})")["ok"], true);
  EXPECT_EQ(target.snapshot.memory.invoiceTotals[16], 0);
  EXPECT_EQ(target.snapshot.memory.counters[0], 9999999999);

  // What status says loads back as it was.
  const json status = ask(R"({"request":"status"})")["status"];
  // Wipes the counters so that the number found after the load can only have come from the status
  // text.
  target.snapshot.memory.counters.fill(0);
  // The status object goes in as it is, including fields that are not memory, such as journalNext.
  // Load has to accept those, while it refuses a misspelt table name.
  EXPECT_EQ(ask(json{{"request", "load"}, {"memory", status}}.dump())["ok"], true);
  EXPECT_EQ(target.snapshot.memory.counters[0], 9999999999);
  EXPECT_EQ(target.snapshot.memory.creditTotals[16], -5);
  EXPECT_EQ(ask(R"({"request":"restore","name":"never"})")["code"], "bad_request");
}

// Unlike Exchange, the error text is compared in full, because it is what tells the user which
// slot or value was wrong.
struct MemoryRefusal {
  const char* name;
  const char* request;
  const char* error;
};

class MemoryRequests : public ControlTest, public ::testing::WithParamInterface<MemoryRefusal> {};

TEST_P(MemoryRequests, RefuseWhatCannotBeSetAndChangeNothing) {
  // Closes SetUp's document; with it open, a request could be refused as document_open and its own
  // error would go unseen.
  target.snapshot.memory.counters[7] = 0;
  const json answer = ask(GetParam().request);
  EXPECT_EQ(answer["code"], "bad_request") << answer.dump();
  EXPECT_EQ(answer["error"], GetParam().error);
  EXPECT_EQ(target.loads, 0);
}

// The largest signed 64-bit value is 9223372036854775807. SlotThatWouldWrapItsTotals sets exempt
// 7999 below it, which fits by itself, but with the 10000 in baseG the sum is 2001 too high. In
// TableWhoseTaxesWrap the -1 in exempt would bring the full sum back to the limit, yet the two
// taxes alone pass it, so the table is refused. Where a slot is given twice, by name and in a
// list, the values must agree; neither takes precedence.
INSTANTIATE_TEST_SUITE_P(
    Control, MemoryRequests,
    ::testing::Values(
        MemoryRefusal{"DocStateNoPrinterHas", R"({"request":"set","name":"docState","value":5})",
                      "'docState' is out of range: 5 is not from 0 to 4"},
        MemoryRefusal{"NumberWiderThanTheJournalShows",
                      R"({"request":"set","name":"zReportNo","value":10000000000})",
                      "'zReportNo' is out of range: 10000000000 is not from 0 to 9999999999"},
        MemoryRefusal{"NegativeDocumentNumber",
                      R"({"request":"set","name":"counters.0","value":-1})",
                      "'counters.0' is out of range: -1 is not from 0 to 9999999999"},
        MemoryRefusal{"NegativeIgtf", R"({"request":"set","name":"invoiceTotals.igtf","value":-1})",
                      "'invoiceTotals.igtf' is out of range: -1 is not from 0 to "
                      "9223372036854775807"},
        // The document already holds 10000 in baseG: its total would wrap.
        MemoryRefusal{"SlotThatWouldWrapItsTotals",
                      R"({"request":"set","name":"docTotals.exempt","value":9223372036854767808})",
                      "'docTotals.exempt' = 9223372036854767808 would carry the totals of "
                      "docTotals beyond the signed 64-bit range"},
        MemoryRefusal{"TableWhoseTaxesWrap",
                      R"({"request":"load","memory":{"creditTotals":{"taxG":9223372036854775807,
                          "taxR":1,"exempt":-1}}})",
                      "the totals of 'creditTotals' leave the signed 64-bit range"},
        MemoryRefusal{"IgtfWithoutABase",
                      R"({"request":"set","name":"creditTotals.igtf","value":9223372036854775807})",
                      "'creditTotals.igtf' = 9223372036854775807 would carry the totals of "
                      "creditTotals beyond the signed 64-bit range"},
        MemoryRefusal{"BeyondSixtyFourBits",
                      R"({"request":"set","name":"docTotals.baseG","value":9223372036854775808})",
                      "'value' is out of range (a signed 64-bit value)"},
        MemoryRefusal{"TotalsNameNeedsItsTable", R"({"request":"set","name":"baseG","value":1})",
                      "no slot 'baseG': write TABLE.NAME or TABLE.N (docTotals, invoiceTotals, "
                      "counters, creditTotals), or a counter's name"},
        MemoryRefusal{"SlotPastTheTable", R"({"request":"set","name":"creditTotals.17","value":1})",
                      "no slot '17' in creditTotals (its names, or 0 to 16)"},
        MemoryRefusal{"ValueNotAnInteger", R"({"request":"set","name":"docState","value":"0"})",
                      "'value' must be an integer"},
        MemoryRefusal{"MisspeltTable", R"({"request":"load","memory":{"counter":{}}})",
                      "unknown field 'counter' (expected docState, docTotals, invoiceTotals, "
                      "counters, creditTotals)"},
        MemoryRefusal{"ShortSlotList",
                      R"({"request":"load","memory":{"counters":{"slots":[1,2]}}})",
                      "'counters.slots' must be a list of 17 integers"},
        MemoryRefusal{"NameAndListDisagree",
                      R"({"request":"load","memory":{"counters":{"lastInvoiceNo":3,
                          "slots":[2,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]}}})",
                      "'counters.lastInvoiceNo' is 3 but its place in 'counters.slots' holds 2"},
        MemoryRefusal{"DocStateBesideTheCountersDisagrees",
                      R"({"request":"load","memory":{"docState":1,"counters":{"docState":0}}})",
                      "'docState' is 1 but 'counters' holds 0"},
        MemoryRefusal{"SnapshotWithoutName", R"({"request":"snapshot"})",
                      "'name' must be a text of 1 to 100 characters"}),
    [](const auto& info) { return std::string(info.param.name); });

// Whatever way a document state came in (set by any of its names, loaded,
// restored, or a host's document), setting docState back to 0 leaves it,
// and then the memory can be changed again.
TEST_F(ControlTest, NoDocumentStateIsATrap) {
  // Taken while docState is 1, so that restoring it later in the loop opens a document again.
  ask(R"({"request":"snapshot","name":"invoice open"})");  // docState 1, from the host
  target.snapshot.memory.counters[7] = 0;
  // Each round starts with docState 0, because the round before ended by setting it so; otherwise
  // the next load or restore would be refused.
  for (const std::string into : {R"({"request":"set","name":"docState","value":1})",
                                 R"({"request":"set","name":"counters.7","value":2})",
                                 R"({"request":"set","name":"counters.docState","value":4})",
                                 R"({"request":"load","memory":{"docState":2}})",
                                 R"({"request":"restore","name":"invoice open"})", ""}) {
    // The round with no request to send: the state is written straight into the target, so it does
    // not come through the control channel.
    if (into.empty()) {
      target.snapshot.memory.counters[7] = 1;  // a document the host opened
    } else {
      ASSERT_EQ(ask(into)["ok"], true) << into;
    }
    // Proves that the state really took effect: a change to another counter is now refused.
    EXPECT_EQ(ask(R"({"request":"set","name":"zReportNo","value":3})")["code"], "document_open");
    // Setting docState to 0 is the one change let through while a document is open; without it a
    // client could not get out of a state it had set.
    EXPECT_TRUE(contains(ask(R"({"request":"set","name":"counters.7","value":0})"),
                         json::parse(R"({"ok":true,"memory":{"docState":0}})")))
        << into;
    EXPECT_EQ(ask(R"({"request":"set","name":"zReportNo","value":3})")["ok"], true) << into;
  }
  EXPECT_EQ(ask(R"({"request":"set","name":"docState","value":5})")["code"], "bad_request")
      << "still only the states a printer can be in";
}

// `krvsim memory set DIR NAME=VALUE`, one word at a time.
struct Assignment {
  const char* name;
  const char* word;
  const char* error;  // "" when it is taken
};

// Needs no Control or target, so it takes TestWithParam directly and not ControlTest.
class MemoryAssignments : public ::testing::TestWithParam<Assignment> {};

TEST_P(MemoryAssignments, AreTakenOrRefusedByName) {
  FiscalMemory m;
  // Stays empty when assignSlot does not throw, so one comparison at the end covers both accepted
  // and refused words.
  std::string error;
  try {
    assignSlot(m, GetParam().word);
  } catch (const MemoryValueError& e) {
    // Only MemoryValueError counts as a refusal; another kind of exception leaves the test body
    // and fails the test.
    error = e.what();
  }
  EXPECT_EQ(error, GetParam().error);
}

// Messages give the slot with its table even if the word did not: lastInvoiceNo=12x is reported
// for counters.lastInvoiceNo. An ordinary amount may go down to -9223372036854775808, but igtf
// stops at 0. A value one past the signed 64-bit top is reported as not a whole number, not as out
// of range.
INSTANTIATE_TEST_SUITE_P(
    Control, MemoryAssignments,
    ::testing::Values(
        Assignment{"CounterByItsName", "lastInvoiceNo=9999999999", ""},
        Assignment{"AnySlotByNumber", "creditTotals.12=-9223372036854775808", ""},
        Assignment{"AmountAtTheTop", "invoiceTotals.baseA=9223372036854775807", ""},
        Assignment{"IgtfBelowZero", "docTotals.igtf=-3",
                   "'docTotals.igtf' is out of range: -3 is not from 0 to 9223372036854775807"},
        Assignment{"NotANumber", "lastInvoiceNo=12x",
                   "'12x' for counters.lastInvoiceNo is not a whole number (a signed 64-bit "
                   "value)"},
        Assignment{"PastSixtyFourBits", "docTotals.igtf=9223372036854775808",
                   "'9223372036854775808' for docTotals.igtf is not a whole number (a signed "
                   "64-bit value)"},
        Assignment{"EmptyValue", "zReportNo=",
                   "'' for counters.zReportNo is not a whole number (a "
                   "signed 64-bit value)"},
        Assignment{"NoEqualsSign", "zReportNo", "'zReportNo' is not NAME=VALUE"},
        Assignment{"UnknownTable", "dayTotals.baseG=1",
                   "no table 'dayTotals' (docTotals, invoiceTotals, counters, creditTotals)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Clients from elsewhere send the token; a refusal echoes nothing of the
// request but its id, and closes the connection.
TEST_F(ControlTest, ClientsFromElsewhereAreAskedForTheToken) {
  const std::string token = "s3cret-token-0123456789";
  control.requireToken(token);
  struct Try {
    const char* line;
    // Becomes the peer's `trusted` flag. A trusted client may leave the token out, but if it sends
    // a wrong one it is refused like the others.
    bool local;
    bool admitted;
  };
  for (const Try& t :
       {Try{R"({"id":1,"request":"status"})", false, false},
        Try{R"({"id":1,"request":"status","token":"guess-0123456789"})", false, false},
        Try{R"({"id":1,"request":"status","token":5})", false, false},
        Try{R"({"request":)", false, false},
        Try{R"({"id":1,"request":"status","token":"guess-0123456789"})", true, false},
        Try{R"({"id":1,"request":"status"})", true, true}}) {
    // A new peer for each try, because being admitted is remembered for the connection and would
    // carry over to the next line.
    auto p = std::make_shared<CollectingPeer>();
    p->trusted = t.local;
    control.request(p, t.line);
    ASSERT_EQ(p->got.size(), 1u) << t.line;
    EXPECT_EQ(p->got[0]["ok"], t.admitted) << t.line;
    // A refusal closes the connection; an admitted client keeps it.
    EXPECT_EQ(p->open, t.admitted) << t.line;
    if (!t.admitted) {
      EXPECT_EQ(p->got[0]["code"], "unauthorized");
      // Four fields when the id is echoed and three when there is none, so nothing else from the
      // request, such as the guessed token, can be in the answer.
      EXPECT_EQ(p->got[0].size(), p->got[0].contains("id") ? 4u : 3u) << p->got[0].dump();
    }
    EXPECT_EQ(p->got[0].dump().find(token), std::string::npos);
  }

  // Once it has sent the token, a connection needs it no more.
  auto remote = std::make_shared<CollectingPeer>();
  remote->trusted = false;
  control.request(remote, R"({"request":"status","token":"s3cret-token-0123456789"})");
  // Sent without the token on the same peer; it passes only because the request before it was
  // admitted.
  control.request(remote, R"({"request":"debug","action":"on"})");
  ASSERT_EQ(remote->got.size(), 2u);
  EXPECT_EQ(remote->got[1]["ok"], true);
  EXPECT_TRUE(remote->open);
}

TEST(JournalHistory, KeepsTheNewestLinesAndGoesOnCounting) {
  // Holds two lines, so adding the third drops "a". Numbers are not reused: "c" is 3, the oldest
  // line kept is 2 and the next will be 4.
  JournalHistory h(2);
  h.add("a");
  h.add("b");
  EXPECT_EQ(h.add("c"), 3u);
  EXPECT_EQ(h.first(), 2u);
  EXPECT_EQ(h.next(), 4u);
  // Lines are looked up by their number and not by their place in the store, so "b" is still 2
  // after "a" has gone.
  EXPECT_EQ(h.line(2), "b");
  EXPECT_EQ(h.line(3), "c");
}

}  // namespace
}  // namespace krv::test

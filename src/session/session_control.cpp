#include "session/session_control.h"

#include "engine/simulator.h"
#include "link/windows1252.h"
#include "session/traffic_log.h"

namespace krv {

SessionControl::SessionControl(asio::io_context& io, ControlledSession& session, bool checkHost)
    : session_(session), checkHost_(checkHost), quiet_(io), control_(io, *this) {
  watch_.setChecks(checkHost);
  watch_.onRequest = [this](std::string_view frame) { control_.frameIn(frame); };
  watch_.onReply = [this](std::string_view frame) { control_.frameOut(frame); };
  watch_.onFinding = [this](std::string_view kind, std::string_view text) {
    // Marked so it is never taken for something printed for the host.
    // The text is in the journal's code page; the trace and the channel
    // speak UTF-8.
    session_.paper().printLine("*** CHEQUEO HOST: " + std::string(text) + " ***");
    const std::string utf8 = messageToUtf8(text);
    if (TrafficLog* log = session_.trafficLog()) log->check(utf8);
    control_.hostFinding(kind, utf8);
  };
}

SessionControl::~SessionControl() {
  control_.close();
}

std::string SessionControl::listen(const std::string& address, const std::string& token,
                                   std::string& error) {
  if (!token.empty()) control_.requireToken(token);
  return control_.listen(address, error);
}

void SessionControl::close() {
  control_.close();
}

void SessionControl::journalLine(std::string_view windows1252) {
  control_.journalLine(journalLineToUtf8(windows1252));
}

void SessionControl::received(std::string_view bytes) {
  watch_.received(bytes, checkHost_ && session_.replyGoingOut());
  if (!watch_.runOpen()) return;
  // Bytes outside frames are one finding until a frame or a pause ends them.
  quiet_.expires_after(kQuiet);
  quiet_.async_wait([this](const ErrorCode& ec) {
    if (!ec) watch_.quiet();
  });
}

std::string SessionControl::checkSummary() {
  watch_.quiet();
  return watch_.summary();
}

void SessionControl::sent(std::string_view bytes) {
  watch_.sent(bytes);
}

void SessionControl::faultStruck(std::string_view text) {
  control_.faultStruck(messageToUtf8(text));
}

StatusSnapshot SessionControl::status() {
  const SessionSnapshot shown = session_.snapshot();
  StatusSnapshot out;
  out.memory = session_.simulator().memory();
  out.fiscalStatus = session_.simulator().fiscalStatus();
  for (const Fault& f : shown.armedFaults) out.faults.push_back(faultText(f));
  out.port = shown.device;
  out.portOpen = shown.port == PortState::open;
  out.hostPort = shown.hostPort;
  out.hostConnected = !shown.hostPort.empty() && out.portOpen;
  out.memoryFile = session_.simulator().memoryFile();
  out.memoryChanged = shown.memoryDirty;
  out.memorySave = shown.saveRule == SaveRule::document ? "document"
                   : shown.saveRule == SaveRule::exit   ? "exit"
                                                        : "manual";
  out.memoryReadOnly = shown.readOnly;
  out.debug = session_.simulator().debugOn();
  return out;
}

std::string SessionControl::addFault(std::string_view text) {
  std::string why;
  auto fault = parseFault(text, why);
  if (!fault) return why;
  session_.simulator().shapedPort().addFault(std::move(*fault));
  session_.changed();
  return {};
}

void SessionControl::clearFaults() {
  session_.simulator().shapedPort().clearFaults();
  session_.changed();
}

void SessionControl::setDebug(bool on) {
  session_.simulator().setDebug(on);
  session_.changed();
}

std::string SessionControl::save(std::string& path) {
  return session_.saveMemory(path);
}

void SessionControl::reset() {
  // Goes through load(), so the debug switch survives a reset as well.
  load(FiscalMemory{});
}

void SessionControl::load(const FiscalMemory& memory) {
  // As a printer started with this memory file; the debug switch is the
  // user's, not the printer's, and stays.
  const bool debug = session_.simulator().debugOn();
  session_.simulator().memory() = memory;
  session_.simulator().resetForStart();
  session_.simulator().setDebug(debug);
  session_.changed();
}

}  // namespace krv

#include "view/window_model.h"

#include <utility>

#include "journal/format.h"
#include "platform/file_memory_store.h"
#include "platform/path_text.h"
#include "platform/text_file.h"
#include "text/catalog.h"
#include "text/window_words.h"
#include "view/journal_roll.h"

namespace krv {

WindowModel::WindowModel(SessionCommands& session, Clock& clock, std::ostream& console)
    : session_(session), clock_(clock), console_(console) {
  refresh();
}

std::string WindowModel::title() const {
  return windowTitle();
}

void WindowModel::refresh() {
  now_ = session_.snapshot();
  StatusTexts rows = statusTexts(now_);
  port_ = std::move(rows.port);
  memory_ = std::move(rows.memory);
  memoryTrouble_ = rows.memoryTrouble;
  faults_ = std::move(rows.faults);
  portDetail_ = portDetailText(now_);
  // The box follows the session (a control channel's "debug"), except
  // while a click of its own is still on its way there.
  if (debugAsked_ && *debugAsked_ == now_.debug) debugAsked_.reset();
  debugChecked_ = debugAsked_.value_or(now_.debug);
}

std::string WindowModel::clearFaultsText() const {
  // The count tells the tester what is still armed; nothing on the paper
  // does until a fault strikes.
  const std::size_t armed = now_.armedFaults.size();
  return krv::clearFaultsText(armed);
}

void WindowModel::started() {
  refresh();
  if (!now_.hostPort.empty()) console_ << hostPortLine(now_.hostPort) << '\n' << std::flush;
}

void WindowModel::say(std::string_view text, bool isError) {
  // The row has room for one line; the console takes them all.
  show(text.substr(0, text.find('\n')), text, isError);
}

void WindowModel::show(std::string_view row, std::string_view whole, bool isError) {
  last_ = formatDateTime("hh:nn:ss ", clock_.now(), Separators{}) + std::string(row);
  lastIsError_ = isError;
  console_ << whole << '\n' << std::flush;
}

WindowModel::Notice WindowModel::error(std::string text) {
  say(text, true);
  return {Notice::Box::error, std::move(text)};
}

WindowModel::Notice WindowModel::said(const SessionEvent& event) {
  WindowText words = windowText(event);
  switch (event.kind()) {
    case MessageKind::info:
      show(words.row, words.text, false);
      return {};
    case MessageKind::noPort:
      // The designed box, until the port opens; the last row keeps the
      // device and why while the port is retried.
      show(words.row, words.text, true);
      return {Notice::Box::message, std::move(words.text), /*untilPortOpens=*/true};
    case MessageKind::error:
      break;
  }
  show(words.row, words.text, true);
  return {Notice::Box::error, std::move(words.text)};
}

void WindowModel::debugClicked(bool on) {
  debugAsked_ = on;
  debugChecked_ = on;
  session_.setDebug(on);
}

WindowModel::Notice WindowModel::addFault(std::size_t choice, std::string_view numbers) {
  if (choice >= faultChoices().size()) return {};
  FaultAnswer answer = faultFromChoice(faultChoices()[choice], numbers);
  if (!answer.fault) return error(std::move(answer.error));
  session_.addFault(std::move(*answer.fault));
  return {};
}

WindowModel::Notice WindowModel::saveJournal(std::string_view typed, std::string_view rollText) {
  const std::string name = journalFileName(std::string(typed));
  // Written aside and put in place whole: a failed save leaves the file
  // that was there.
  if (const std::optional<Failure> why = replaceFileAtomically(
          pathFromText(name), withTextFileLineEnds(std::string(rollText) + "\n"))) {
    return error(journalNotSavedText(name, reasonText(Language::spanish, *why)));
  }
  say(journalSavedText(name));
  return {};
}

std::optional<std::string> WindowModel::closeQuestion() {
  refresh();
  if (ended_ || now_.saveRule != SaveRule::manual || !now_.memoryDirty || !now_.readOnly.empty()) {
    return std::nullopt;
  }
  return std::string(kCloseQuestion);
}

bool WindowModel::closeAnswered(CloseAnswer answer) {
  switch (answer) {
    case CloseAnswer::save:
      savingAtEnd_ = true;
      session_.saveAtEnd();
      return true;
    case CloseAnswer::discard:
      return true;
    case CloseAnswer::cancel:
      break;
  }
  return false;
}

void WindowModel::closing() {
  refresh();
  if (!now_.memoryDirty) return;
  if (!now_.readOnly.empty()) {
    say(kClosedReadOnly, true);
  } else if (now_.saveRule == SaveRule::manual && !savingAtEnd_) {
    say(kClosedUnsaved, true);
  }
}

void WindowModel::drainToConsole(WindowQueue& queue) {
  queue.drain({{},
               [this](const SessionEvent& event) {
                 console_ << windowText(event).text << '\n' << std::flush;
               },
               {}});
}

}  // namespace krv

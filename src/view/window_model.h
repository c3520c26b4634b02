#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "journal/clock.h"
#include "session/printer_session.h"
#include "view/window_queue.h"

namespace krv {

// What a window shows besides the paper, and how it reacts to what the
// session says and what the user does, the same in every window: the
// title, the status area's rows, the fault menu's last item, the debug
// box, the messages and where they go. A window paints what this holds
// and hands it the user's actions; it decides nothing about the printer.
//
// Everything here runs on the window's thread.
class WindowModel {
 public:
  // A colour for a row, as 8-bit red, green and blue.
  struct Colour {
    std::uint8_t red, green, blue;
    bool operator==(const Colour&) const = default;
  };
  static constexpr Colour kUnsavedColour{0x9a, 0x4b, 0x00};
  static constexpr Colour kErrorColour{0xb0, 0x00, 0x20};

  // What the window does besides its status area: a box to open, or none.
  struct Notice {
    enum class Box { none, message, error } box = Box::none;
    std::string text;  // the whole text, for the box
    // The box tells of a port that could not be opened: once portOpen(),
    // the window closes it, so it never says otherwise than the status area.
    bool untilPortOpens = false;
  };

  // `console` hears everything the window says (a script that started the
  // window learns what happened); it may lead nowhere.
  WindowModel(SessionCommands& session, Clock& clock, std::ostream& console);

  std::string title() const;

  // Reads the session again (called when it says its state changed, and
  // at a reading pace, since faults spend themselves without a word and
  // the control channel switches debug).
  void refresh();
  const SessionSnapshot& snapshot() const { return now_; }

  // The status area's rows.
  const std::string& portRow() const { return port_; }
  // Both ends in full, however the port row is cut.
  const std::string& portDetail() const { return portDetail_; }
  const std::string& memoryRow() const { return memory_; }
  const std::string& faultsRow() const { return faults_; }
  // The last row: the time and what was just done or went wrong.
  const std::string& lastRow() const { return last_; }
  // The rows' own colours; none: the window's text colour.
  std::optional<Colour> memoryColour() const {
    if (memoryTrouble_) return kErrorColour;
    return now_.memoryDirty ? std::optional(kUnsavedColour) : std::nullopt;
  }
  std::optional<Colour> lastColour() const {
    return lastIsError_ ? std::optional(kErrorColour) : std::nullopt;
  }

  bool portOpen() const { return now_.port == PortState::open; }
  bool debugChecked() const { return debugChecked_; }
  // "Quitar fallas (N)" while N faults are armed; disabled with none.
  std::string clearFaultsText() const;
  bool clearFaultsEnabled() const { return !now_.armedFaults.empty(); }

  // Start-up is done and the window shows: the console learns where the
  // host's end of a pair is, as from the command line.
  void started();

  // What the session said: the last row shows it, the console hears it,
  // and the notice says which box the window opens.
  Notice said(const SessionEvent& event);
  // The window's own news (a journal saved): the last row and the console.
  void say(std::string_view text, bool isError = false);

  // The user's actions.
  void save() { session_.save(); }
  void createPair() { session_.createPair(); }
  // `programDir`: the program's folder, where the driver's installers lie.
  void installDriver(std::filesystem::path programDir) {
    session_.installDriver(std::move(programDir));
  }
  // The box was clicked to `on`; it shows that until the session has
  // caught up, then follows the session again.
  void debugClicked(bool on);
  // One of faultChoices() with the numbers typed for it: the fault goes to
  // the session, or the error is said.
  Notice addFault(std::size_t choice, std::string_view numbers);
  void clearFaults() { session_.clearFaults(); }
  // Writes the roll (UTF-8, lines joined by '\n') to the file typed, ".txt"
  // added to a bare name, whole or not at all, and says which.
  Notice saveJournal(std::string_view typed, std::string_view rollText);

  // The window is asked to close. With --save manual and changes not yet
  // saved, the question to ask first (kCloseQuestion, answered Sí, No or
  // Cancelar, as desktop programs ask); nullopt: it closes at once, the
  // session saving what its rule says.
  std::optional<std::string> closeQuestion();
  // The program is being ended from outside (a console signal, quit): the
  // window closes without a question, as the command line would end.
  void ending() { ended_ = true; }
  enum class CloseAnswer { save, discard, cancel };
  // The question's answer; true when the window closes.
  bool closeAnswered(CloseAnswer answer);
  // The window closes: changes that will not be saved (--save manual
  // answered No, a read-only folder) are said as the last thing.
  void closing();
  // After the window has gone, what is left in `queue` goes to the console.
  void drainToConsole(WindowQueue& queue);

 private:
  Notice error(std::string text);
  void show(std::string_view row, std::string_view whole, bool isError);

  SessionCommands& session_;
  Clock& clock_;
  std::ostream& console_;
  bool savingAtEnd_ = false;  // the close was answered Sí
  bool ended_ = false;
  bool memoryTrouble_ = false;
  SessionSnapshot now_;
  std::string port_, portDetail_, memory_, faults_, last_;
  bool lastIsError_ = false;
  bool debugChecked_ = false;
  std::optional<bool> debugAsked_;  // a click still on its way to the session
};

}  // namespace krv

#pragma once

#include <windows.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "view/journal_pane_model.h"

namespace krv {

// The paper: a read-only pane of Windows-1252 lines that only grows,
// painted by hand from a JournalRoll. An EDIT control copies its whole text
// on every append and slows down long before a day's million lines; here a
// new line scrolls the pixels already drawn and paints its own rows, so
// the cost of a line stays flat however long the roll gets.
//
// The mouse selects (a double click takes the whole line), Ctrl+C copies
// the selection, Ctrl+A selects the whole roll. A right click goes to the
// parent as WM_CONTEXTMENU. What scrolls, follows, selects and is found is
// the JournalPaneModel's to decide; this only paints it and passes it the
// user's messages.
class JournalPane {
 public:
  // A child window of `parent` with the control id `id`, showing "Simulador
  // KRV" as its first line. The caller owns the pane; it may outlive its
  // window (lines posted after that go nowhere).
  static std::unique_ptr<JournalPane> create(HWND parent, int id, HFONT font);
  ~JournalPane();
  JournalPane(const JournalPane&) = delete;
  JournalPane& operator=(const JournalPane&) = delete;

  HWND handle() const { return hwnd_; }
  const JournalRoll& roll() const { return model_.roll(); }

  // Appends lines and asks for their rows to be painted; the window paints
  // them with its next WM_PAINT (UpdateWindow() paints them at once).
  void append(std::span<const std::string> lines);

  // Paints with `font` from now on (the window's scale changed); the caller
  // keeps owning it.
  void setFont(HFONT font);

  // Whole rows that fit in the pane.
  int visibleRows() const { return model_.visibleRows(); }

  bool hasSelection() const { return model_.hasSelection(); }
  // The selected text as UTF-8, lines joined by '\n'.
  std::string selectedText() const { return model_.selectedText(); }
  void selectAll();
  // Selects the next (or previous) place where `needle` (UTF-8) is printed
  // and scrolls to it. False when it is printed nowhere.
  bool find(std::string_view needle, bool backwards);

 private:
  explicit JournalPane(HWND hwnd, HFONT font);
  static LRESULT CALLBACK procedure(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);

  // Brings the pixels and the scroll bar up to what the model changed.
  void apply(const JournalPaneModel::Change& change);
  void syncScrollBar();
  void measureFont();
  void resized();
  void paint();
  void scrolled(int request);
  void key(WPARAM key);

  HWND hwnd_;
  HFONT font_;
  JournalPaneModel model_;
  bool scrollBarDue_ = false;
};

// Puts UTF-8 text on the clipboard as Unicode text with CR LF line ends.
void copyToClipboard(HWND owner, std::string_view utf8);

}  // namespace krv

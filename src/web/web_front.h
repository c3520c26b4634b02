#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "journal/clock.h"
#include "journal/regional.h"
#include "net/asio.h"
#include "session/printer_session.h"
#include "view/journal_roll.h"
#include "view/window_model.h"
#include "view/window_queue.h"
#include "web/page_source.h"

namespace krv {

// The page's window: the window model and the paper roll, as the Qt and
// Win32 windows keep them, on a thread of their own, fed by the session
// through a window queue, so a find in a day's million lines or a
// download of them never holds up the thread that answers the host. The
// web server asks it for what the page shows (as JSON) and hands it the
// page's actions; what changes goes to every open page as an event.
class WebFront : public PageSource {
 public:
  // The paper is as wide as the printer's: the page shows it in a font
  // that fits this many columns.
  static constexpr int kColumns = 40;
  // New rows an event carries at most; a page further behind reads them.
  static constexpr std::size_t kRowsPerEvent = 200;
  // Rows a page may ask for at once.
  static constexpr std::size_t kRowsPerRequest = 500;
  // How often the pages are told what changed, and every how many of those
  // the model is read again (the windows' 250 ms).
  static constexpr std::chrono::milliseconds kPace{100};
  static constexpr unsigned kRefreshTicks = 2;

  // `io` is the web server's loop: answers and events are handed over
  // there. The model speaks to no console (the front end's own does).
  WebFront(asio::io_context& io, SessionCommands& session, Clock& clock,
           const RegionalSettings& regional);
  ~WebFront() override;
  WebFront(const WebFront&) = delete;
  WebFront& operator=(const WebFront&) = delete;

  // What the session says, for the page: give this to the session.
  SessionObserver& observer() { return queue_; }
  // Start-up is done: the page shows what the window shows then.
  void started();

  void get(std::string_view what, const Query& query, Done done) override;
  void post(std::string_view what, std::string_view body, Done done) override;
  void setEvents(Events events) override;

 private:
  struct Shared;

  // On the view's thread.
  void drain();
  void tick();
  std::string stateJson() const;
  std::string memoryJson() const;
  std::string rowsJson(std::uint64_t from, std::size_t count) const;
  WebAnswer answerGet(const std::string& what, const Query& query);
  WebAnswer answerPost(const std::string& what, const std::string& body);
  void publish(std::string_view name, const std::string& data);
  void sendChanges();

  asio::io_context& io_;
  std::shared_ptr<Shared> shared_;  // the server's side, reached from the view's thread
  const RegionalSettings& regional_;
  asio::thread_pool view_{1};
  WindowQueue queue_;
  WindowModel model_;
  JournalRoll roll_;
  asio::steady_timer pace_;
  std::string shownState_;  // as last sent to the pages
  std::string shownMemory_;
  std::uint64_t sentRows_ = 0;  // rows the pages have been sent or told of
  unsigned ticks_ = 0;
  std::shared_ptr<const std::string> text_;  // the whole roll as last asked for
  std::size_t textLines_ = 0;
};

}  // namespace krv

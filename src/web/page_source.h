#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace krv {

// One answer of the web server: a status, a body shared rather than copied
// (a day's journal is tens of megabytes, and several pages may fetch it),
// and the few headers a route adds.
struct WebAnswer {
  unsigned status = 200;
  std::string contentType = "application/json";
  std::shared_ptr<const std::string> body;
  // "Content-Disposition: attachment" under this name; empty: shown inline.
  std::string fileName;
  // Extra header lines, each "Name: value".
  std::vector<std::string> headers;
  bool close = false;  // the connection closes once it is sent
};

// What the page shows, as the window model holds it: the web server's
// routes under /view/ ask this, and it tells the open pages what changed.
// Implemented over the window model in the program; a fake in tests.
//
// Every call comes on the server's loop, and every `done` and event is
// called there too; the source may do its work elsewhere (a day's find is
// no work for the thread that answers the host).
class PageSource {
 public:
  using Query = std::map<std::string, std::string, std::less<>>;
  using Done = std::function<void(WebAnswer)>;
  // One Server-Sent Event, framed, for every open page.
  using Events = std::function<void(std::shared_ptr<const std::string> event)>;

  virtual ~PageSource() = default;
  // GET /view/WHAT?QUERY.
  virtual void get(std::string_view what, const Query& query, Done done) = 0;
  // POST /view/WHAT with a JSON body (already checked to be an object).
  virtual void post(std::string_view what, std::string_view body, Done done) = 0;
  // Where the events go; set once, before the server listens, and unset
  // (empty) before it goes.
  virtual void setEvents(Events events) = 0;
};

}  // namespace krv

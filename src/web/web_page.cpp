#include "web/web_page.h"

#include "session/options.h"
#include "web/web_front.h"
#include "web/web_server.h"

namespace krv {

namespace {

// The page's window and the server that shows it, ended in that order's
// reverse: the server holds the window.
class Web : public SessionWeb {
 public:
  explicit Web(const SessionWebParts& parts)
      : front_(parts.io, parts.commands, parts.clock, parts.regional),
        server_(parts.io, parts.control, &front_) {}
  SessionObserver* observer() override { return &front_.observer(); }
  void started() override { front_.started(); }
  WebServer& server() { return server_; }

 private:
  WebFront front_;
  WebServer server_;
};

}  // namespace

std::unique_ptr<SessionWeb> startWeb(const SessionWebParts& parts, std::string& address,
                                     std::string& error) {
  auto web = std::make_unique<Web>(parts);
  address = web->server().listen(parts.options.web, error);
  if (address.empty()) return nullptr;
  return web;
}

}  // namespace krv

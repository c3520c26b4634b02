#include "web/web_page.h"

#include "session/options.h"
#include "web/web_server.h"

namespace krv {

namespace {

class Web : public SessionWeb {
 public:
  explicit Web(const SessionWebParts& parts) : server_(parts.io, parts.control, nullptr) {}
  SessionObserver* observer() override { return nullptr; }
  void started() override {}
  WebServer& server() { return server_; }

 private:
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

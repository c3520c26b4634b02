#pragma once

#include <memory>
#include <string>

#include "session/session_web.h"

namespace krv {

// The WebMaker the front ends give their session: the web server of
// --web, on the session's loop and its control channel.
std::unique_ptr<SessionWeb> startWeb(const SessionWebParts& parts, std::string& address,
                                     std::string& error);

}  // namespace krv

#include "web/http_status.h"

#include <algorithm>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

namespace krv {

namespace {

using json = nlohmann::json;

struct CodeStatus {
  std::string_view code;
  unsigned status;
};
// A wait that ends without a match is the printer not doing in time what
// the client waited for: a gateway's time-out, not the client's (408 would
// have clients send it again).
constexpr CodeStatus kStatuses[] = {
    {"bad_json", 400}, {"bad_request", 400},   {"unknown_request", 404}, {"timeout", 504},
    {"failed", 500},   {"document_open", 409}, {"unauthorized", 401},
};

}  // namespace

unsigned httpStatusOfCode(std::string_view code) {
  const auto it = std::ranges::find(kStatuses, code, &CodeStatus::code);
  return it == std::end(kStatuses) ? 500 : it->status;
}

unsigned httpStatus(std::string_view answer) {
  // Only a failed answer holds "ok":false outside a string (where the
  // quotes would be escaped); only then is it read as JSON.
  if (answer.find("\"ok\":false") == std::string_view::npos) return 200;
  const json parsed = json::parse(answer, nullptr, false);
  if (!parsed.is_object() || parsed.value("ok", true)) return 200;
  const auto code = parsed.find("code");
  return httpStatusOfCode(code != parsed.end() && code->is_string()
                              ? code->get_ref<const std::string&>()
                              : std::string_view("failed"));
}

}  // namespace krv

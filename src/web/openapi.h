#pragma once

#include <string>

namespace krv {

// The OpenAPI 3 description of the HTTP API (/api/openapi.json), made from
// the table of control requests and their failure codes, so it says what
// the server does.
std::string openApiDocument();

}  // namespace krv

#pragma once

#include <span>
#include <string_view>

namespace krv {

// A file of the page (web/ in the sources), built into the program so the
// page needs nothing beside it; web_assets.cpp is generated from web/.
struct WebAsset {
  std::string_view path;  // as requested: "/index.html"
  std::string_view contentType;
  std::string_view tag;  // changes with the content: the file's ETag
  std::string_view bytes;
};

std::span<const WebAsset> webAssets();

}  // namespace krv

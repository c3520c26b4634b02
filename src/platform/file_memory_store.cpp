#include "platform/file_memory_store.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/path_text.h"

namespace krv {

void removeStaleTemporaries(const std::filesystem::path& target) {
  const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : ".";
  const std::string prefix = pathText(target.filename()) + ".";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = pathText(entry.path().filename());
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    bool temporary = true;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
      temporary = temporary && std::isalnum(static_cast<unsigned char>(name[i])) != 0;
    }
    if (temporary && entry.is_regular_file(ec)) std::filesystem::remove(entry.path(), ec);
  }
}

std::optional<std::string> FileMemoryStore::read() {
  // A save killed part-way leaves its temporary file; the real file is
  // whole either way, so the leftover is only clutter.
  removeStaleTemporaries(file_);
  std::error_code ec;
  const auto status = std::filesystem::status(file_, ec);
  if (status.type() == std::filesystem::file_type::not_found) return std::nullopt;
  if (status.type() == std::filesystem::file_type::directory) {
    throw std::runtime_error("Cannot read file \"" + pathText(file_) + "\": it is a folder");
  }
  // The stream closes on every way out, so a later save can replace the file.
  std::ifstream in(file_, std::ios::binary);
  if (!in) {
    throw std::runtime_error("Cannot open file \"" + pathText(file_) +
                             "\": " + std::strerror(errno));
  }
  // Read in one go: a file many times its normal size (damage) must not
  // take long to be found out.
  std::ostringstream whole;
  whole << in.rdbuf();
  std::string text = std::move(whole).str();
  if (in.bad()) {
    throw std::runtime_error("Cannot read file \"" + pathText(file_) +
                             "\": " + std::strerror(errno));
  }
  return text;
}

void FileMemoryStore::replace(std::string_view text) {
  const std::string error = replaceFileAtomically(file_, text);
  if (!error.empty()) throw std::runtime_error(error);
}

std::string FileMemoryStore::keepAside(std::string_view suffix) {
  std::filesystem::path kept = file_;
  kept += std::string(suffix);
  std::error_code ec;
  std::filesystem::copy_file(file_, kept, ec);
  if (ec) {
    throw std::runtime_error("Cannot keep \"" + pathText(file_) + "\" as \"" + pathText(kept) +
                             "\": " + ec.message());
  }
  return pathText(kept);
}

}  // namespace krv

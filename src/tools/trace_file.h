#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "link/trace_format.h"

namespace krv {

// The trace at `path`, read whole. nullopt with `why` said for people when
// it cannot be read ("cannot read PATH: REASON") or does not fit the format
// ("PATH line N: WHAT").
std::optional<Trace> loadTrace(const std::filesystem::path& path, std::string& why);

}  // namespace krv

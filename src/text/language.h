#pragma once

namespace krv {

// The languages the catalog speaks (text/catalog.h says who hears which).
enum class Language { spanish, english };

}  // namespace krv

# Writes the page's files into a C++ source, run at build time:
#   cmake -DROOT=web -DOUT=web_assets.cpp -P embed_web.cmake
# Every file under ROOT becomes a WebAsset served at its path under "/".
file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/*)
list(SORT files)
# Pairs of extension and type; text is UTF-8 (said below: a ';' would split
# a CMake list).
set(types
    ".html" "text/html" ".css" "text/css" ".js" "text/javascript" ".json" "application/json"
    ".svg" "image/svg+xml" ".png" "image/png" ".ico" "image/x-icon" ".txt" "text/plain")
set(arrays "")
set(rows "")
set(n 0)
foreach(name IN LISTS files)
  get_filename_component(ext ${name} LAST_EXT)
  list(FIND types "${ext}" at)
  if(at LESS 0)
    message(FATAL_ERROR "web/${name}: no content type for '${ext}' files")
  endif()
  math(EXPR at "${at} + 1")
  list(GET types ${at} type)
  set(charset "")
  if(type MATCHES "^text/")
    set(charset "; charset=utf-8")
  endif()
  file(READ ${ROOT}/${name} hex HEX)
  file(SIZE ${ROOT}/${name} size)
  file(SHA1 ${ROOT}/${name} sha)
  string(SUBSTRING ${sha} 0 16 tag)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND arrays "constexpr char kFile${n}[] = {${bytes} 0};\n")
  string(APPEND rows "    {\"/${name}\", \"${type}${charset}\", \"${tag}\", {kFile${n}, ${size}}},\n")
  math(EXPR n "${n} + 1")
endforeach()
file(WRITE ${OUT}.new
     "// Generated from web/ by cmake/embed_web.cmake: do not edit.\n"
     "#include \"web/assets.h\"\n\nnamespace krv {\nnamespace {\n\n${arrays}\n"
     "constexpr WebAsset kAssets[] = {\n${rows}};\n\n}  // namespace\n\n"
     "std::span<const WebAsset> webAssets() {\n  return kAssets;\n}\n\n}  // namespace krv\n")
# Rewritten only when it changed, so nothing is rebuilt for nothing.
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)

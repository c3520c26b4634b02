# Header-only libraries that Debian installs for the build machine only
# (Asio, nlohmann/json, CLI11). A cross compiler must not see Linux's
# /usr/include, whose C library headers would shadow its own: it gets a
# folder holding links to the library's headers alone.
#
# krv_build_machine_headers(TARGET NAME...): NAME are files or folders
# under /usr/include; the first one is how the library is found.
function(krv_build_machine_headers target)
  list(GET ARGN 0 probe)
  find_path(krv_${target}_dir ${probe} PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(include ${CMAKE_BINARY_DIR}/${target}-include)
  file(MAKE_DIRECTORY ${include})
  foreach(name IN LISTS ARGN)
    file(CREATE_LINK ${krv_${target}_dir}/${name} ${include}/${name} SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} SYSTEM INTERFACE ${include})
  else()
    target_include_directories(${target} SYSTEM PUBLIC ${include})
  endif()
endfunction()

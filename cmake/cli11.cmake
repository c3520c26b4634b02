# CLI11, header only, from Debian's libcli11-dev: the target `cli11` for
# the command line's parser.
add_library(cli11 INTERFACE)
if(CMAKE_CROSSCOMPILING)
  krv_build_machine_headers(cli11 CLI)
else()
  find_package(CLI11 2 REQUIRED CONFIG)
  target_link_libraries(cli11 INTERFACE CLI11::CLI11)
endif()

# Asio, Boost's, from Debian's libboost-dev (Boost.Beast comes with it): the
# target `asio` for whatever uses it, with the program's own header
# net/asio.h that names it.
#
# Compiled once, in net/asio.cpp, rather than header only: every library
# that includes an Asio header would otherwise compile and optimise Asio's
# own code (reactor, scheduler, errors) again, which was the larger part of
# building the program.
add_library(asio STATIC ${CMAKE_CURRENT_LIST_DIR}/../src/net/asio.cpp)
target_compile_definitions(asio PUBLIC BOOST_ASIO_NO_DEPRECATED BOOST_ASIO_SEPARATE_COMPILATION)
set_target_properties(asio PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
# Reached as the other libraries' headers are: a folder holding only src/net.
set(krv_net_include ${CMAKE_BINARY_DIR}/include/net)
file(MAKE_DIRECTORY ${krv_net_include})
file(CREATE_LINK ${CMAKE_CURRENT_LIST_DIR}/../src/net ${krv_net_include}/net SYMBOLIC)
target_include_directories(asio PUBLIC ${krv_net_include})
if(CMAKE_CROSSCOMPILING)
  krv_build_machine_headers(asio boost)
endif()
find_package(Threads REQUIRED)
target_link_libraries(asio PUBLIC Threads::Threads)
if(WIN32)
  # Windows 7 and later; Asio's sockets need Winsock even where only its
  # serial port and timers are used. A lean windows.h leaves out the old
  # winsock.h, which would clash with Asio's winsock2.h in whichever order
  # the two are included.
  target_compile_definitions(asio PUBLIC _WIN32_WINNT=0x0601 WIN32_LEAN_AND_MEAN NOMINMAX)
  target_link_libraries(asio PUBLIC ws2_32 mswsock)
endif()

# Asio, standalone and header only, from Debian's libasio-dev: the target
# `asio` for whatever uses it.
add_library(asio INTERFACE)
# Whether Asio uses aligned_alloc depends on which header a file includes
# first; one choice for every file keeps its allocations and frees paired.
target_compile_definitions(asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED
                           ASIO_DISABLE_STD_ALIGNED_ALLOC)
if(CMAKE_CROSSCOMPILING)
  krv_build_machine_headers(asio asio.hpp asio)
endif()
if(WIN32)
  # Windows 7 and later; Asio's sockets need Winsock even where only its
  # serial port and timers are used. A lean windows.h leaves out the old
  # winsock.h, which would clash with Asio's winsock2.h in whichever order
  # the two are included.
  target_compile_definitions(asio INTERFACE _WIN32_WINNT=0x0601 WIN32_LEAN_AND_MEAN NOMINMAX)
  target_link_libraries(asio INTERFACE ws2_32 mswsock)
endif()

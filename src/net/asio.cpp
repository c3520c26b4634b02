// Asio's own code, compiled here once for the whole program (the libraries
// see only its declarations: BOOST_ASIO_SEPARATE_COMPILATION).
#include <boost/asio/impl/src.hpp>

// The compiled parts of Asio and Beast, built once for the whole program. Every unit sees them as
// declarations only (BOOST_ASIO_SEPARATE_COMPILATION and BOOST_BEAST_SEPARATE_COMPILATION are defined
// for all of them), so a unit that includes a network header no longer compiles these again.

#include <boost/asio/impl/src.hpp>
#include <boost/beast/src.hpp>

// What ends the program when an exception escapes everything, or a noexcept
// function throws. libstdc++'s default writes the exception's demangled type
// to the standard error stream, which a GUI program does not have, and links
// the C++ demangler and a printf for it (some 70 KB). This one ends the
// process as std::abort does. Test programs keep libstdc++'s, whose message a
// console shows.

#include <cstdlib>
#include <exception>

namespace __gnu_cxx {

void __verbose_terminate_handler() { std::abort(); }

} // namespace __gnu_cxx

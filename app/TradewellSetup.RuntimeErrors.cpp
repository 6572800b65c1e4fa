// How the C++ library reports a misuse it detects (an index out of range, a
// string too long). libstdc++'s own throwers build the standard error classes,
// whose messages are reference-counted strings of an older library ABI: they
// link a second copy of the whole string class (some 45 KB) that nothing else
// uses. These raise one error class that carries the library's message as it
// is; the classes without a message stay the standard ones. Nothing in the
// program catches the library's errors by their own types: whatever escapes
// ends the program with its message (EndProgramOnForeignError). Test programs
// keep libstdc++'s.

#include <exception>
#include <new>
#include <typeinfo>

namespace {

class ERuntimeLibraryError : public std::exception {
public:
  explicit ERuntimeLibraryError(const char* AWhat) noexcept : FWhat(AWhat) {}
  const char* what() const noexcept override { return FWhat; }

private:
  const char* FWhat;
};

}  // namespace

namespace std {

void __throw_bad_alloc() { throw bad_alloc(); }
void __throw_bad_array_new_length() { throw bad_array_new_length(); }
void __throw_bad_cast() { throw bad_cast(); }
void __throw_bad_typeid() { throw bad_typeid(); }
void __throw_bad_exception() { throw bad_exception(); }
void __throw_logic_error(const char* AWhat) { throw ERuntimeLibraryError(AWhat); }
void __throw_domain_error(const char* AWhat) { throw ERuntimeLibraryError(AWhat); }
void __throw_invalid_argument(const char* AWhat) { throw ERuntimeLibraryError(AWhat); }
void __throw_length_error(const char* AWhat) { throw ERuntimeLibraryError(AWhat); }
void __throw_out_of_range(const char* AWhat) { throw ERuntimeLibraryError(AWhat); }
// The format's arguments are left out: the format names the operation.
void __throw_out_of_range_fmt(const char* AFormat, ...) { throw ERuntimeLibraryError(AFormat); }
void __throw_runtime_error(const char* AWhat) { throw ERuntimeLibraryError(AWhat); }
void __throw_range_error(const char* AWhat) { throw ERuntimeLibraryError(AWhat); }
void __throw_overflow_error(const char* AWhat) { throw ERuntimeLibraryError(AWhat); }
void __throw_underflow_error(const char* AWhat) { throw ERuntimeLibraryError(AWhat); }
// A thread or a lock the system refused (std::thread, std::mutex).
void __throw_system_error(int) { throw ERuntimeLibraryError("the system refused a thread or a lock"); }

}  // namespace std

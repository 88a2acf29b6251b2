#pragma once
// Readable description of a caught exception: its kind and its message.
#include <exception>
#include <string>

namespace kalamora {

// "std::runtime_error: message"; "unknown exception" for non-std throws.
std::string describe_exception(const std::exception_ptr& error);

}  // namespace kalamora

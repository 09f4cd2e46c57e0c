#pragma once

// The failures the module reports, thrown as C++ exceptions (also on the
// worker thread, where no Python object may be made) and turned into Python
// exceptions by the module's translator: each carries the words the
// command-line program prints after "rarure COMMAND: ".

#include <stdexcept>
#include <string>

namespace rarure::python {

// A bad parameter value, or an image the calculation refuses: ValueError.
struct ParameterError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A file that cannot be read or written: OSError.
struct FileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An argument of the wrong kind (an array of another dtype, not an image): TypeError.
struct KindError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A calculation stopped because its data would not fit in memory: MemoryError.
struct MemoryFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace rarure::python

#pragma once

// The program's own modules: parts built as shared objects of their own and
// loaded only when first needed, because the libraries they use (the imaging
// library, the chart drawing) bring display libraries with them that most
// runs never need.

#include <string>

namespace rarure {

// Loads the module whose file the build wrote to `builtPath` (or, for a
// program moved elsewhere with its modules, the file `fileName` beside the
// running program or beside the shared object holding the core, such as the
// Python module) and returns what its function `entry` returns: the
// module's table. Null, with the cause in `error`, when it cannot be loaded
// or has no such function. A loaded module stays loaded.
const void* LoadModuleTable(const char* builtPath, const char* fileName, const char* entry, std::string& error);

}  // namespace rarure

// What a program that sends requests finds around it: the module's library and the
// cores it may run on. Shared by the tool and the Python binding.
#pragma once

#include <string>

namespace pelzar {

// The module's library for a program anchored in the folder dir (the tool's own folder,
// or the folder of the host library the binding is linked to): $PELZAR_MODULE when set,
// else pelzarzeros.so in dir when it is there (a build tree, a wheel), else
// dir/installed, the place the install gives the module relative to dir. Never a path
// of the build machine, so that an installed or relocated program keeps working.
std::string findModule(const std::string& dir, const std::string& installed);

// The cores this process may run on (its affinity mask), at least 1.
unsigned availableCores();

}  // namespace pelzar

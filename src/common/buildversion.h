#pragma once

#include <string>

// The program's version text ("1.0.0.13"). Defined in buildversion.cpp, which
// each executable compiles with its own version, so a build of another
// version costs one compile and one link.
std::string BuildVersionText();

#pragma once

#include <QString>

namespace zorvane {

// Absolute path of the running executable with links resolved; usable before the Qt
// application object exists.
QString executable_path();

}  // namespace zorvane

#pragma once

#include <QString>

// Shared helpers for the test executables.
namespace TestSupport {
// The source tree (for fixtures shipped with the tests).
QString sourceDir();
} // namespace TestSupport

#include "testsupport.h"

#include <QtGlobal>

namespace TestSupport {
QString sourceDir()
{
    return qEnvironmentVariable("KAVO_TEST_SOURCE_DIR");
}
} // namespace TestSupport

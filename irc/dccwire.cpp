/*
 * Turns offer fields into wire text: addressOf reduces the address number to 32 bits and prints
 * its four bytes from high to low, and fileNameField quotes any name that could not be read back
 * unquoted.
 */
#include "irc/dccwire.h"

#include <cmath>

namespace DCCWire {

QString addressOf(double number)
{
    constexpr double twoTo32 = 4294967296.0;
    double v = std::isfinite(number) ? std::fmod(number, twoTo32) : 0;
    if (std::signbit(v))
        v += twoTo32;
    v = std::trunc(v);
    if (v >= twoTo32) // -0.0, or a negative too small to survive the addition
        v -= twoTo32;
    const quint32 u = quint32(v);
    // Example: 3232235777 is 0xC0A80101, so it prints as 192.168.1.1.
    return QStringLiteral("%1.%2.%3.%4").arg(u >> 24).arg((u >> 16) & 255).arg((u >> 8) & 255).arg(u & 255);
}

QString fileNameField(const QString& name)
{
    if (!name.isEmpty() && !name.contains(u' ') && !name.startsWith(u'"'))
        return name;
    QString inner = name;
    inner.replace(u'"', u'_');
    return u'"' + inner + u'"';
}

} // namespace DCCWire

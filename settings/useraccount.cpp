/*
 * Looks up the account entry for the process's real user id and takes the full name from its GECOS
 * field, with a fixed fallback name when anything is missing or blank.
 */
#include "settings/useraccount.h"

#include <pwd.h>
#include <unistd.h>

namespace OSXSpecificMethods {

namespace {
const QString FallbackUserName = QStringLiteral("KAVO_IRC User");
}

QString FullNameFromGecos(const QByteArray& gecos)
{
    const qsizetype comma = gecos.indexOf(',');
    // With no comma, the whole field is the name.
    const QString name = QString::fromUtf8(comma < 0 ? gecos : gecos.left(comma)).trimmed();
    return name.isEmpty() ? FallbackUserName : name;
}

QString GetFullUserName()
{
    const passwd* entry = ::getpwuid(::getuid());
    if (!entry || !entry->pw_gecos)
        return FallbackUserName;
    return FullNameFromGecos(QByteArray(entry->pw_gecos));
}

} // namespace OSXSpecificMethods

#include "app/filetypes.h"

namespace FileTypes {
namespace {
QList<FileType>& types()
{
    static QList<FileType> list;
    return list;
}

FileType make(const char* name, const char* macType, const char* creator)
{
    FileType t;
    t.Name = QString::fromLatin1(name);
    t.MacType = QString::fromLatin1(macType);
    t.MacCreator = QString::fromLatin1(creator);
    t.Imported = true;
    return t;
}
} // namespace

void InitFileTypes()
{
    if (!types().isEmpty())
        return;
    types().append(make("pref", "pref", "kIRC"));
    types().append(make("any", "????", "????"));
}

const FileType& Pref()
{
    InitFileTypes();
    return types().at(0);
}

const FileType& Any()
{
    InitFileTypes();
    return types().at(1);
}

const QList<FileType>& All()
{
    return types();
}

} // namespace FileTypes

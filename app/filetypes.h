#pragma once

#include <QList>
#include <QString>

// A kind of file the program names: when it lets the user choose a file and
// when a window accepts dropped files.
struct FileType
{
    QString Name;
    QString MacType;
    QString MacCreator;
    QString Extensions;
    QString MIMEType;
    QString ConformsTo;
    bool Imported = false;
};

// The program's two file types, created once at start-up.
namespace FileTypes {

// Creates "pref", then "any". Running it again changes nothing.
void InitFileTypes();

const FileType& Pref();
// Stands for every file.
const FileType& Any();
// The types in the order they were created.
const QList<FileType>& All();

} // namespace FileTypes

#include "conversations/fileserverbrowser.h"

#include "platform/linebreaks.h"
#include "platform/yield.h"

namespace {

constexpr int NameLimit = 256;

// The text between the first and the second double quote of an item's text;
// up to the end when the second is missing.
QString quotedName(const QString& itemText)
{
    const qsizetype open = itemText.indexOf(u'"');
    if (open < 0)
        return QString();
    const qsizetype close = itemText.indexOf(u'"', open + 1);
    return close < 0 ? itemText.mid(open + 1) : itemText.mid(open + 1, close - open - 1);
}

} // namespace

namespace FileServerBrowser {

bool isGreeting(const QString& line)
{
    static const QString versions[] = {QStringLiteral("mIRC v"), QStringLiteral("mIRC32 v"),
                                       QStringLiteral("mIRC16 v")};
    if (line.contains(QLatin1String(" File Server"))) {
        for (const QString& v : versions)
            if (line.contains(v))
                return true;
    }
    return line.contains(QString(QChar(31)) + QStringLiteral("Welcome to nice-server "));
}

QString nameAt(const QString& text, int position)
{
    if (position < 1 || position > text.size())
        return QString();
    // Back from the position to the nearest two blanks or colon-blank; the name
    // starts after it, or at the start of the text when there is none. Both
    // counted from 1, as the text's indexes are from 0.
    int start = 1;
    for (int q = position - 1; q >= 1; --q) {
        const QChar first = text.at(q - 1);
        const QChar second = q < text.size() ? text.at(q) : QChar();
        if ((first == u' ' || first == u':') && second == u' ') {
            start = q + 2;
            break;
        }
        YieldToNextThread();
    }
    QString name = text.mid(start - 1, NameLimit);
    if (const qsizetype twoBlanks = name.indexOf(QLatin1String("  ")); twoBlanks >= 0)
        name.truncate(twoBlanks);
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (LineBreaks::isLineBreak(name.at(i))) {
            name.truncate(i);
            break;
        }
    }
    name.removeIf([](QChar c) { return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format; });
    return name;
}

Menu menuAt(const QString& text, int position)
{
    Menu menu;
    if (position >= 1 && position <= text.size() && text.at(position - 1) == u' ')
        return menu;
    menu.shows = true;
    menu.items = menuItems(nameAt(text, position));
    return menu;
}

QStringList menuItems(const QString& name)
{
    QStringList items;
    if (!name.isEmpty()) {
        const QString quoted = u'"' + name + u'"';
        // A name with a lower-case letter is a file; capitals and digits alone
        // are how file servers write directories.
        if (name != name.toUpper()) {
            items << QStringLiteral("Download ") + quoted;
        } else {
            items << QStringLiteral("Enter directory ") + quoted
                  << QStringLiteral("Enter directory ") + quoted + QStringLiteral(" and list files");
        }
        items << QStringLiteral("-");
    }
    items << QStringLiteral("List current directory") << QStringLiteral("-") << QStringLiteral("Go back one directory")
          << QStringLiteral("Go back one directory and list files");
    return items;
}

QStringList commandsFor(const QString& itemText)
{
    const QString word = itemText.section(u' ', 0, 0);
    const bool andList = itemText.endsWith(u's');
    QStringList commands;
    if (word.compare(QLatin1String("download"), Qt::CaseInsensitive) == 0) {
        commands << QStringLiteral("get ") + quotedName(itemText);
    } else if (word.compare(QLatin1String("enter"), Qt::CaseInsensitive) == 0) {
        commands << QStringLiteral("cd ") + quotedName(itemText);
        if (andList)
            commands << QStringLiteral("ls");
    } else if (word.compare(QLatin1String("go"), Qt::CaseInsensitive) == 0) {
        commands << QStringLiteral("cd ..");
        if (andList)
            commands << QStringLiteral("ls");
    } else if (word.compare(QLatin1String("list"), Qt::CaseInsensitive) == 0) {
        commands << QStringLiteral("ls");
    }
    return commands;
}

QString itemName(const QString& itemText)
{
    const QString word = itemText.section(u' ', 0, 0);
    if (word.compare(QLatin1String("download"), Qt::CaseInsensitive) != 0 &&
        word.compare(QLatin1String("enter"), Qt::CaseInsensitive) != 0)
        return QString();
    return quotedName(itemText);
}

} // namespace FileServerBrowser

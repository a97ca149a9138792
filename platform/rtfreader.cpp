/*
 * Reads RTF source into a QTextCursor in one pass, character by character. Braces push and pop a
 * character state, control words change that state or add text, and shown characters gather in a
 * pending buffer. That buffer is inserted with the current format just before anything changes the
 * format or opens or closes a group. Bytes written as \'hh are held back and decoded together,
 * either through the built-in Windows-1252 table or through the TextEncoding chosen by \ansicpg. A
 * \colortbl group fills the colour list that \cf indexes. Rtf::insert runs one reader; toPlainText
 * runs it without formats into a scratch document.
 */
#include "platform/rtfreader.h"

#include "platform/textencoding.h"

#include <QColor>
#include <QList>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// Deeper nesting than this is read as if flat: real documents stay far below,
// and a hostile one cannot grow the state stack without bound.
constexpr int MaxDepth = 256;
// RTF parameters are 16- or 32-bit; longer digit runs are cut to this many.
constexpr int MaxDigits = 10;
// The largest font size shown, in half points (144 pt): enough for any
// heading, and small enough that a window of large text lays out quickly.
constexpr int MaxHalfPoints = 288;

// Windows-1252 differs from Latin-1 only in 0x80..0x9F.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

// The formatting and reading mode of the current group: openGroup copies it onto the stack and
// closeGroup restores it, so a change inside braces ends at the closing brace.
struct CharState
{
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    int halfPoints = 0; // 0: the document's size
    int colour = 0;     // index into the colour table; 0 is the default colour
    bool skip = false;  // inside a destination whose text is not shown
    // True inside the \colortbl group, where run drops every plain character except the ';' that
    // ends an entry.
    bool colourTable = false;
    int unicodeSkip = 1; // fallback characters that follow a \u
};

bool isLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Answers 0..15 for a hex digit in either case and -1 for anything else, e.g. 'B' gives 11 and 'g'
// gives -1.
int hexValue(QChar c)
{
    if (isDigit(c))
        return c.unicode() - '0';
    const char16_t l = c.toLower().unicode();
    return l >= 'a' && l <= 'f' ? l - 'a' + 10 : -1;
}

// Destinations whose content is not text of the document.
bool isSkippedDestination(const QString& word)
{
    // Built once and matched exactly and case-sensitively, and only for the first control word of
    // a group (see controlWord).
    static const QStringList skipped = {
        QStringLiteral("fonttbl"),
        QStringLiteral("stylesheet"),
        QStringLiteral("info"),
        QStringLiteral("pict"),
        QStringLiteral("object"),
        QStringLiteral("fldinst"),
        QStringLiteral("header"),
        QStringLiteral("headerl"),
        QStringLiteral("headerr"),
        QStringLiteral("headerf"),
        QStringLiteral("footer"),
        QStringLiteral("footerl"),
        QStringLiteral("footerr"),
        QStringLiteral("footerf"),
        QStringLiteral("footnote"),
        QStringLiteral("listtable"),
        QStringLiteral("listoverridetable"),
        QStringLiteral("revtbl"),
        QStringLiteral("rsidtbl"),
        QStringLiteral("xmlnstbl"),
        QStringLiteral("filetbl"),
        QStringLiteral("themedata"),
        QStringLiteral("colorschememapping"),
        QStringLiteral("latentstyles"),
        QStringLiteral("datastore"),
        QStringLiteral("generator"),
        QStringLiteral("template"),
    };
    return skipped.contains(word);
}

class Reader
{
public:
    // Holds references to the source and the cursor, so both must outlive the reader; Rtf::insert
    // uses it only as a temporary.
    Reader(const QString& source, QTextCursor& cursor, bool applyFormats)
        : src(source), out(cursor), formats(applyFormats)
    {
        // Index 0 then maps to an invalid colour, which flush ignores, until a \colortbl replaces
        // the list.
        colours.append(QColor()); // in case the document has no table
    }

    void run()
    {
        while (at < src.size()) {
            const QChar c = src.at(at++);
            if (c == QLatin1Char('{')) {
                openGroup();
            } else if (c == QLatin1Char('}')) {
                closeGroup();
            } else if (c == QLatin1Char('\\')) {
                controlSequence();
            } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
                // Line ends in the source are not text.
            } else if (state.colourTable) {
                if (c == QLatin1Char(';'))
                    endColour();
            } else {
                // Plain text ends the group's start, so a later control word in this group is
                // never taken as a destination name.
                groupStart = false;
                text(c);
            }
        }
        flush();
    }

private:
    // Flushes first so text before the brace keeps the outer format. Braces beyond MaxDepth are
    // only counted, and the state stays shared with the outer group.
    void openGroup()
    {
        flush();
        if (stack.size() >= MaxDepth) {
            ++overflow;
            return;
        }
        stack.append(state);
        groupStart = true;
    }

    void closeGroup()
    {
        flush();
        groupStart = false;
        // Uncounted braces are closed first, so each brace past the depth limit is matched without
        // popping a saved state.
        if (overflow > 0) {
            --overflow;
            return;
        }
        if (stack.isEmpty())
            return; // a stray closing brace
        // The last colour entry is kept even when its ';' is missing before the table's closing
        // brace, but only if it set a component.
        if (state.colourTable && !stack.last().colourTable && pendingColourSet)
            endColour();
        state = stack.takeLast();
    }

    // Reads a word of at most 32 letters, an optional '-' that must be followed by a digit, the
    // digits, and one blank; e.g. "\fs-24 x" gives word fs and parameter -24, and x stays as text.
    void controlSequence()
    {
        if (at >= src.size())
            return;
        const QChar c = src.at(at);
        if (!isLetter(c)) {
            ++at;
            controlSymbol(c);
            groupStart = false;
            return;
        }
        const qsizetype start = at;
        while (at < src.size() && isLetter(src.at(at)) && at - start < 32)
            ++at;
        const QString word = src.mid(start, at - start);
        bool hasParam = false;
        bool negative = false;
        qint64 param = 0;
        if (at < src.size() && src.at(at) == QLatin1Char('-') && at + 1 < src.size() && isDigit(src.at(at + 1))) {
            negative = true;
            ++at;
        }
        int digits = 0;
        while (at < src.size() && isDigit(src.at(at))) {
            // Digits past MaxDigits are consumed but ignored, so "\fs123456789012" is read with
            // the value 1234567890.
            if (digits++ < MaxDigits)
                param = param * 10 + (src.at(at).unicode() - '0');
            hasParam = true;
            ++at;
        }
        if (negative)
            param = -param;
        // One blank ends a control word and belongs to it.
        if (at < src.size() && src.at(at) == QLatin1Char(' '))
            ++at;
        const bool first = groupStart;
        groupStart = false;
        // Clamped to int range; ten digits can exceed it.
        controlWord(word, hasParam, int(qBound(qint64(-2147483647), param, qint64(2147483647))), first);
    }

    void controlSymbol(QChar c)
    {
        switch (c.unicode()) {
        case '\\':
        case '{':
        case '}':
            text(c);
            break;
        case '~':
            text(QChar(0x00A0));
            break;
        case '_':
            text(QChar(0x2011));
            break;
        case '\'': {
            // For \'e9 both digits are read and byte 0xE9 is queued. If either digit is not hex,
            // nothing past the quote is consumed and the symbol is dropped.
            const int hi = at < src.size() ? hexValue(src.at(at)) : -1;
            const int lo = at + 1 < src.size() ? hexValue(src.at(at + 1)) : -1;
            if (hi < 0 || lo < 0)
                break;
            at += 2;
            byte(char(hi * 16 + lo));
            break;
        }
        case '*':
            // An optional destination: skipped unless we know it, and we know none.
            state.skip = true;
            break;
        case '\r':
        case '\n':
            text(QLatin1Char('\n'));
            break;
        default:
            break; // "\-" (optional hyphen) and symbols we do not show
        }
    }

    void controlWord(const QString& w, bool hasParam, int param, bool first)
    {
        // A bare word or a non-zero parameter turns a toggle on: \b and \b1 set bold, and \b0
        // clears it.
        const bool on = !hasParam || param != 0;
        if (w == QLatin1String("colortbl")) {
            flush();
            state.colourTable = true;
            state.skip = true;
            // The list restarts from the table, so index 0 becomes the table's first entry,
            // usually an empty ";" that gives the default colour.
            colours.clear();
            pendingColour = QColor(0, 0, 0);
            pendingColourSet = false;
        } else if (state.colourTable) {
            if (w == QLatin1String("red") || w == QLatin1String("green") || w == QLatin1String("blue")) {
                const int v = qBound(0, param, 255);
                pendingColourSet = true;
                if (w == QLatin1String("red"))
                    pendingColour.setRed(v);
                else if (w == QLatin1String("green"))
                    pendingColour.setGreen(v);
                else
                    pendingColour.setBlue(v);
            }
        } else if (first && isSkippedDestination(w)) {
            state.skip = true;
        } else if (w == QLatin1String("bin") && hasParam) {
            // Raw bytes that may hold braces and backslashes: never read as RTF.
            at += qMin<qsizetype>(qMax(0, param), src.size() - at);
        } else if (w == QLatin1String("par") || w == QLatin1String("line") || w == QLatin1String("sect") ||
                   w == QLatin1String("page")) {
            text(QLatin1Char('\n'));
        } else if (w == QLatin1String("tab")) {
            text(QLatin1Char('\t'));
        } else if (w == QLatin1String("u") && hasParam) {
            flushBytes();
            // A 16-bit signed value: negative numbers stand for code units above 0x7FFF.
            const int unit = param < 0 ? param + 65536 : param;
            if (unit > 0 && unit <= 0xFFFF)
                textNow(QChar(char16_t(unit)));
            skipLeft = state.unicodeSkip;
        } else if (w == QLatin1String("uc") && hasParam) {
            state.unicodeSkip = qBound(0, param, 10);
        } else if (w == QLatin1String("ansicpg") && hasParam) {
            flush();
            TextEncoding enc;
            // For 1252, or for a code page that TextEncoding cannot name, codePage becomes a
            // default TextEncoding. cp1252 holds for 1252 and whenever the resulting codePage
            // reports UTF-8, so every other page is decoded through codePage.
            codePage =
                TextEncoding::byName(QStringLiteral("CP%1").arg(param), &enc) && param != 1252 ? enc : TextEncoding();
            cp1252 = param == 1252 || codePage.isUTF8();
        } else if (w == QLatin1String("emdash")) {
            text(QChar(0x2014));
        } else if (w == QLatin1String("endash")) {
            text(QChar(0x2013));
        } else if (w == QLatin1String("bullet")) {
            text(QChar(0x2022));
        } else if (w == QLatin1String("lquote")) {
            text(QChar(0x2018));
        } else if (w == QLatin1String("rquote")) {
            text(QChar(0x2019));
        } else if (w == QLatin1String("ldblquote")) {
            text(QChar(0x201C));
        } else if (w == QLatin1String("rdblquote")) {
            text(QChar(0x201D));
        } else {
            format(w, hasParam, param, on);
        }
    }

    void format(const QString& w, bool hasParam, int param, bool on)
    {
        // Works on a copy, so a word that is not shown neither flushes nor alters the state.
        CharState next = state;
        if (w == QLatin1String("b"))
            next.bold = on;
        else if (w == QLatin1String("i"))
            next.italic = on;
        else if (w == QLatin1String("ul"))
            next.underline = on;
        else if (w == QLatin1String("ulnone"))
            next.underline = false;
        else if (w == QLatin1String("strike"))
            next.strike = on;
        else if (w == QLatin1String("fs") && hasParam)
            next.halfPoints = qBound(0, param, MaxHalfPoints);
        else if (w == QLatin1String("cf") && hasParam)
            next.colour = qMax(0, param);
        else if (w == QLatin1String("plain")) {
            next.bold = next.italic = next.underline = next.strike = false;
            next.halfPoints = 0;
            next.colour = 0;
        } else
            return; // not a word we show
        // Pending text is inserted before the change so that it keeps the format it was written
        // in.
        flush();
        state = next;
    }

    // Each ';' ends one entry; an entry that set no component becomes an invalid QColor, which
    // flush treats as the default colour.
    void endColour()
    {
        colours.append(pendingColourSet ? pendingColour : QColor());
        pendingColour = QColor(0, 0, 0);
        pendingColourSet = false;
    }

    // A character of the text as it stands in the source.
    void text(QChar c)
    {
        if (state.skip)
            return;
        if (skipLeft > 0) {
            --skipLeft;
            return;
        }
        flushBytes();
        textNow(c);
    }

    void textNow(QChar c)
    {
        if (state.skip)
            return;
        pending += c;
    }

    // A byte of the document's code page (\'hh); consecutive bytes are decoded
    // together so that code pages with two-byte characters come out whole.
    void byte(char b)
    {
        if (state.skip)
            return;
        if (skipLeft > 0) {
            --skipLeft;
            return;
        }
        bytes += b;
    }

    void flushBytes()
    {
        if (bytes.isEmpty())
            return;
        // Byte by byte: 0x80..0x9F go through the table, and every other byte is taken as the
        // Latin-1 character of the same value.
        if (cp1252) {
            for (char b : std::as_const(bytes)) {
                const auto u = static_cast<unsigned char>(b);
                pending += (u >= 0x80 && u < 0xA0) ? QChar(Cp1252High[u - 0x80]) : QChar(u);
            }
        } else {
            // The whole run is decoded at once, so a two-byte character written as two \' escapes
            // comes out whole.
            pending += codePage.decode(bytes);
        }
        bytes.clear();
    }

    void flush()
    {
        flushBytes();
        if (pending.isEmpty())
            return;
        if (!formats) {
            out.insertText(pending);
        } else {
            QTextCharFormat f;
            f.setFontWeight(state.bold ? QFont::Bold : QFont::Normal);
            f.setFontItalic(state.italic);
            f.setFontUnderline(state.underline);
            f.setFontStrikeOut(state.strike);
            // Sizes are written in points for a 72-dpi page: one point is one
            // pixel, as every font of the windows is sized.
            if (state.halfPoints > 0)
                f.setProperty(QTextFormat::FontPixelSize, qMax(1, (state.halfPoints + 1) / 2));
            // An index outside the table, or an entry that set no component, leaves the default
            // foreground.
            if (state.colour > 0 && state.colour < colours.size() && colours.at(state.colour).isValid())
                f.setForeground(colours.at(state.colour));
            out.insertText(pending, f);
        }
        pending.clear();
    }

    const QString& src;
    QTextCursor& out;
    const bool formats;
    qsizetype at = 0;
    CharState state;
    QList<CharState> stack;
    // Open braces past MaxDepth that are not yet closed.
    int overflow = 0;
    // True from a '{' until the first text, control symbol or control word, so that destination
    // names count only there.
    bool groupStart = false;
    int skipLeft = 0;
    QString pending;
    QByteArray bytes;
    bool cp1252 = true;
    TextEncoding codePage;
    QList<QColor> colours;
    QColor pendingColour{0, 0, 0};
    bool pendingColourSet = false;
};

} // namespace

namespace Rtf {

void insert(const QString& rtf, QTextCursor& cursor, bool applyFormats)
{
    // The cursor ends after the inserted text, because insertText moves it.
    Reader(rtf, cursor, applyFormats).run();
}

QString toPlainText(const QString& rtf)
{
    // A scratch document: the text is inserted without formats and read back as plain text.
    QTextDocument doc;
    QTextCursor c(&doc);
    insert(rtf, c, false);
    return doc.toPlainText();
}

bool looksLikeRtf(const QString& text)
{
    // Checks only the header, ignoring letter case; leading blanks or a byte-order mark make it
    // answer false.
    return text.startsWith(QLatin1String("{\\rtf1"), Qt::CaseInsensitive);
}

} // namespace Rtf

/*
 * Draws one line of text carrying mIRC formatting codes. rendermIRCColors walks the text's UTF-8
 * bytes, keeps the current bold, italic, underline and colour state, and passes each stretch of
 * plain bytes between codes to emitmIRCColorsRun. That function sets style and colours on an
 * mIRCGraphics, draws the stretch and returns its width, which moves x on for the next run.
 * mIRCPainterGraphics is the QPainter-backed mIRCGraphics. mIRCColorTable is shared state, filled
 * from a fixed list of 99 values whenever the emitter finds it holding fewer.
 */
#include "chat/mirccolormodule.h"

#include "platform/debuglog.h"
#include "platform/fonts.h"
#include "platform/linebreaks.h"
#include "platform/yield.h"

#include <QByteArray>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

mIRCPainterGraphics::mIRCPainterGraphics(QPainter& painter, int width) : m_painter(painter), m_width(width) {}

void mIRCPainterGraphics::SetStyle(bool bold, bool italic, bool underline)
{
    // Starts from the painter's current font so the family and size the caller set are kept; only
    // the three style flags change.
    QFont f = m_painter.font();
    f.setBold(bold);
    f.setItalic(italic);
    f.setUnderline(underline);
    m_painter.setFont(f);
}

void mIRCPainterGraphics::SetForeColor(const QColor& color)
{
    m_painter.setPen(color);
}

void mIRCPainterGraphics::FillRect(int x, int y, int width, int height, const QColor& color)
{
    m_painter.fillRect(x, y, width, height, color);
}

void mIRCPainterGraphics::DrawString(const QString& text, int x, int y)
{
    Fonts::drawLine(m_painter, QPointF(x, y), text);
}

double mIRCPainterGraphics::StringWidth(const QString& text) const
{
    return Fonts::lineWidth(m_painter.font(), text);
}

namespace mIRCColorModule {

QList<QColor> mIRCColorTable;

namespace {

constexpr QRgb kTable[99] = {
    0xFFFFFF, 0x000000, 0x0000FF, 0x00FF00, 0xFF0000, 0x844200, 0x8400FF, 0xFF8400, 0xFFFF00, 0x84FF00, // 0
    0x00FF84, 0x00FFFF, 0x0084FF, 0xFF00FF, 0x848484, 0xC4C4C4, 0x470000, 0x472100, 0x474700, 0x324700, // 10
    0x004700, 0x00472C, 0x004747, 0x002747, 0x000047, 0x2E0047, 0x470047, 0x47002A, 0x740000, 0x743A00, // 20
    0x747400, 0x517400, 0x007400, 0x007449, 0x007474, 0x004074, 0x000074, 0x4B0074, 0x740074, 0x740045, // 30
    0xB50000, 0xB56300, 0xB5B500, 0x7DB500, 0x00B500, 0x00B571, 0x00B5B5, 0x0063B5, 0x0000B5, 0x7500B5, // 40
    0xB500B5, 0xB5006B, 0xFF0000, 0xFF8C00, 0xFFFF00, 0xB2FF00, 0x00FF00, 0x00FFA0, 0x00FFFF, 0x008CFF, // 50
    0x0000FF, 0xA500FF, 0xFF00FF, 0xFF0098, 0xFF5959, 0xFFB459, 0xFFFF71, 0xCFFF60, 0x6FFF6F, 0x65FFC9, // 60
    0x6DFFFF, 0x59B4FF, 0x5959FF, 0xC459FF, 0xFF66FF, 0xFF59BC, 0xFF9C9C, 0xFFD39C, 0xFFFF9C, 0xE2FF9C, // 70
    0x9CFF9C, 0x9CFFDB, 0x9CFFFF, 0x9CD3FF, 0x9C9CFF, 0xDC9CFF, 0xFF9CFF, 0xFF94D3, 0x000000, 0x131313, // 80
    0x282828, 0x363636, 0x4D4D4D, 0x656565, 0x818181, 0x9F9F9F, 0xBCBCBC, 0xE2E2E2, 0xFFFFFF,           // 90
};

using mIRCCodes::ColourSequence;
using mIRCCodes::isDigit;
using mIRCCodes::scanColourSequence;

// Reads up to six hexadecimal digits; stops at the first byte that is not one.
QRgb readHexColour(const char* p)
{
    QRgb value = 0;
    for (int k = 0; k < 6; ++k) {
        const char c = p[k];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            break;
        // Shifts one hex digit in: "1A2B3C" gives 0x1, 0x1A, and so on up to 0x1A2B3C. A stop
        // after two digits leaves 0x1A, which is not scaled up.
        value = value * 16 + d;
    }
    return value;
}

// Only these codes end a run; other control bytes are dropped in place, so the text on either side
// of them stays in one run.
bool isRunEnd(unsigned char c)
{
    return c == kBold || c == kColor || c == kHexColor || c == kReset || c == kReverse || c == kItalic ||
           c == kUnderline;
}

} // namespace

void mIRCColorCreateTable()
{
    QList<QColor> table;
    table.reserve(99);
    for (QRgb rgb : kTable)
        table.append(QColor::fromRgb(rgb));
    // The table is built aside and assigned whole, so it is never seen half filled.
    mIRCColorTable = table;
}

void rendermIRCColors(const QString& text, mIRCGraphics& g, int x, int y, bool colorsOn)
{
    // One line: a line break is a blank, not a code to drop.
    const QByteArray bytes = LineBreaks::asOneLine(text).toUtf8();
    // Works on bytes: a multi-byte UTF-8 character never contains a code byte (all its bytes are
    // 0x80 or more), so its bytes gather in run and are decoded together at the flush.
    const char* p = bytes.constData();
    const qsizetype n = bytes.size();

    bool bold = false, italic = false, underline = false;
    // Index 1 of the table is the starting foreground; -1 means no background and -2 means
    // hexColor.
    int foreIndex = 1;
    int backIndex = -1;
    QColor hexColor = QColor::fromRgb(0);
    QByteArray run;

    // Position n stands for the end of the text, which flushes like a code.
    qsizetype i = 0;
    // The loop goes one past the last byte so the final run is flushed like any other.
    while (i <= n) {
        YieldToNextThread();
        const bool atEnd = i == n;
        const unsigned char c = atEnd ? 0 : static_cast<unsigned char>(p[i]);
        if ((atEnd || isRunEnd(c)) && !run.isEmpty()) {
            x += emitmIRCColorsRun(g, QString::fromUtf8(run), x, y, bold, italic, underline, foreIndex, backIndex,
                                   colorsOn, hexColor);
            run.clear();
            // Example: with a width of 200, drawing stops once a run ends past x 196; the rest of
            // the text is skipped.
            if (x > g.Width() - 4)
                return;
        }
        if (atEnd)
            break;

        switch (c) {
        case kBold:
            bold = !bold;
            ++i;
            break;
        case kItalic:
        case kReverse:
            // Reverse shares the italic flag, so reverse followed by italic turns italic back off.
            italic = !italic;
            ++i;
            break;
        case kUnderline:
            underline = !underline;
            ++i;
            break;
        case kReset:
            bold = italic = underline = false;
            foreIndex = 1;
            backIndex = -1;
            ++i;
            break;
        case kHexColor:
            // The code needs six bytes after it; with fewer, nothing more is drawn, though earlier
            // runs already are. The six are skipped whether or not they are all hex digits.
            if (n - (i + 1) < 6)
                return;
            hexColor = QColor::fromRgb(readHexColour(p + i + 1));
            foreIndex = -2;
            i += 7;
            break;
        case kColor:
            if (i + 1 < n && isDigit(p[i + 1])) {
                const ColourSequence seq = scanColourSequence(p, n, i + 1, true);
                if (seq.abortedDigit >= 0)
                    DebugLog(QStringLiteral("Aborted long color %1 %2").arg(seq.abortedDigit).arg(seq.taken));
                foreIndex = seq.fore;
                // A sequence without a background keeps the background set earlier.
                if (seq.back >= 0)
                    backIndex = seq.back;
                i = seq.end;
            } else {
                // A bare 03 ends the colours; what follows is handled as usual.
                foreIndex = 1;
                backIndex = -1;
                ++i;
            }
            break;
        default:
            // Unknown control bytes are logged and dropped without ending the run.
            if (c >= 0x01 && c <= 0x1F) {
                DebugLog(QStringLiteral("Unknown Format Control Code %1 (0x%2)")
                             .arg(int(c))
                             .arg(QString::number(int(c), 16).rightJustified(2, QLatin1Char('0')).toUpper()));
            } else {
                run.append(char(c));
            }
            ++i;
            break;
        }
    }
}

int emitmIRCColorsRun(mIRCGraphics& g, const QString& run, int x, int y, bool bold, bool italic, bool underline,
                      int foreIndex, int backIndex, bool colorsOn, const QColor& hexColor)
{
    if (colorsOn) {
        // Builds the table on first use when nothing built it yet.
        if (mIRCColorTable.size() < 99)
            mIRCColorCreateTable();
        g.SetStyle(bold, italic, underline);
        if (backIndex >= 0 && backIndex <= 98) {
            const int w = int(g.StringWidth(run));
            // The run is measured after SetStyle, so bold text gets a wider box; the box starts 11
            // above the baseline and is 14 high.
            g.FillRect(x, y - 11, w, 14, mIRCColorTable.at(backIndex));
        } else if (backIndex >= 99) {
            DebugLog(QStringLiteral("Invalid mIRC BackColor %1").arg(backIndex));
        }
        if (foreIndex >= 0 && foreIndex <= 98) {
            g.SetForeColor(mIRCColorTable.at(foreIndex));
        } else if (foreIndex == -2) {
            g.SetForeColor(hexColor);
        } else {
            DebugLog(QStringLiteral("Invalid mIRC ForeColor %1").arg(foreIndex));
            g.SetForeColor(QColor::fromRgb(0));
        }
    } else {
        // With colours off, every run is drawn plain black, although the codes are still removed.
        g.SetForeColor(QColor::fromRgb(0));
        g.SetStyle(false, false, false);
    }
    g.DrawString(run, x, y);
    // Truncated, so a run 10.7 wide moves x on by 10; the fractions lost add up over many runs.
    return int(std::trunc(g.StringWidth(run)));
}

} // namespace mIRCColorModule

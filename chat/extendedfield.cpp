#include "chat/extendedfield.h"

#include "irc/textcompare.h"
#include "platform/debuglog.h"
#include "platform/dialogs.h"
#include "platform/linebreaks.h"
#include "platform/menus.h"
#include "platform/yield.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// Tried in this order: a later prefix counts only when no earlier one occurs at
// all in the text.
const QStringView kLinkPrefixes[] = {u"http://", u"https://"};

bool isLinkFormat(const QTextCharFormat& f)
{
    return f.fontUnderline() && f.foreground().style() != Qt::NoBrush &&
           (f.foreground().color().rgb() & 0xFFFFFF) == ExtendedField::kLinkColor;
}

// A piece of the document with one format: a text fragment, or the line break
// that ends a block.
struct Piece
{
    int start = 0;
    int length = 0;
    QTextCharFormat format;
};

// The piece holding the character at pos (0 <= pos < text length).
Piece pieceAt(const QTextDocument* doc, int pos)
{
    const QTextBlock block = doc->findBlock(pos);
    if (!block.isValid())
        return {};
    const int separator = block.position() + block.length() - 1;
    if (pos >= separator) {
        // The line break's own format is the one the next block starts with.
        return {separator, 1, block.next().isValid() ? block.next().charFormat() : QTextCharFormat()};
    }
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment frag = it.fragment();
        if (frag.isValid() && pos >= frag.position() && pos < frag.position() + frag.length())
            return {frag.position(), frag.length(), frag.charFormat()};
    }
    return {pos, 1, QTextCharFormat()};
}

// The lines of a block: a line separator inside it starts a new one.
int linesOf(const QString& blockText)
{
    return int(blockText.count(QChar::LineSeparator)) + 1;
}

// Where the line after the first n lines of a block's text starts.
qsizetype afterLines(const QString& blockText, int n)
{
    qsizetype at = 0;
    for (; n > 0; --n) {
        const qsizetype separator = blockText.indexOf(QChar::LineSeparator, at);
        if (separator < 0)
            return blockText.size();
        at = separator + 1;
    }
    return at;
}

using LineBreaks::isLineBreak;

// Where a text's first line break of its own is (-1: none).
qsizetype firstBreakIn(QStringView text)
{
    const auto it = std::find_if(text.begin(), text.end(), isLineBreak);
    return it == text.end() ? -1 : it - text.begin();
}

// The line breaks a text brings of its own, counted as generously as the
// document could take them (CR LF counts twice).
int breaksIn(const QString& text)
{
    return int(std::count_if(text.cbegin(), text.cend(), isLineBreak));
}

// Whether text holds an explicit direction control (U+202A to U+202E, U+2066
// to U+2069). Text is passed over four units at a time where none of the four
// reaches U+2000, as nearly all of every script's text does not.
bool hasExplicitControl(QStringView text)
{
    const auto control = [](char16_t u) {
        return char16_t(u - 0x202A) <= 0x202E - 0x202A || char16_t(u - 0x2066) <= 0x2069 - 0x2066;
    };
    const char16_t* units = text.utf16();
    qsizetype i = 0;
    for (; i + 4 <= text.size(); i += 4) {
        quint64 four;
        std::memcpy(&four, units + i, sizeof four);
        if ((four & 0xE000E000E000E000ULL) &&
            (control(units[i]) || control(units[i + 1]) || control(units[i + 2]) || control(units[i + 3])))
            return true;
    }
    for (; i < text.size(); ++i) {
        if (control(units[i]))
            return true;
    }
    return false;
}

} // namespace

ExtendedField::ExtendedField(QWidget* parent) : TextArea(parent), appendCursor(document())
{
    // Transcripts grow by many thousands of lines and are read only: their
    // appends are not undoable. A field the user types in keeps its history.
    document()->setUndoRedoEnabled(!isReadOnly());

    // Follow new lines while the view shows the end of the text and the user
    // has nothing selected; stay put once the user scrolls up.
    QScrollBar* bar = verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        if (!adjustingScroll)
            stickToBottom = value >= bar->maximum();
    });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int max) {
        if (!flushing && isMultiline() && stickToBottom && !textCursor().hasSelection()) {
            const QScopedValueRollback adjusting(adjustingScroll, true);
            bar->setValue(max);
        }
    });
}

// A burst still open at destruction is dropped with the document: closing it
// would lay out text nobody sees and run change handlers of a closing window.
ExtendedField::~ExtendedField() = default;

void ExtendedField::SmartAppend(const QString& text, const QColor& color, bool newLine)
{
    SmartAppendStyled(text, color, newLine, false, false, false, false, false);
}

void ExtendedField::appendStyled(const QString& text, RGBColor color, bool newLine, bool bold)
{
    SmartAppendStyled(text, QColor(QRgb(color)), newLine, bold, false, false, true, false);
}

void ExtendedField::SmartAppendStyled(const QString& text, const QColor& color, bool newLine, bool bold, bool italic,
                                      bool underline, bool spacer, bool noLinks)
{
    Q_UNUSED(spacer);
    if (noLinks) {
        appendPiece(text, color, newLine, bold, italic, underline);
        return;
    }

    // Each pass takes the first link of the rest: the part before it (which
    // alone carries the new line), the link up to the next blank, and then the
    // rest from that blank, searched again.
    QStringView rest(text);
    bool lineBreak = newLine;
    // rest only ever shrinks from the front, so a prefix it lacks stays absent:
    // it is not searched for again (a long line full of "https://" links would
    // otherwise be scanned for "http://" once per link).
    bool absent[std::size(kLinkPrefixes)] = {};
    for (;;) {
        qsizetype p = -1;
        for (size_t k = 0; k < std::size(kLinkPrefixes); ++k) {
            if (absent[k])
                continue;
            p = TextCompare::indexOf(rest, kLinkPrefixes[k]);
            if (p >= 0)
                break;
            absent[k] = true;
            YieldToNextThread();
        }
        if (p < 0) {
            if (!rest.isEmpty() || lineBreak)
                appendPiece(rest.toString(), color, lineBreak, bold, italic, underline);
            return;
        }
        qsizetype end = rest.indexOf(QLatin1Char(' '), p);
        if (end < 0)
            end = rest.size();
        appendPiece(rest.first(p).toString(), color, lineBreak, bold, italic, underline);
        appendPiece(rest.sliced(p, end - p).toString(), QColor::fromRgb(kLinkColor), false, bold, italic, true);
        rest = rest.sliced(end);
        lineBreak = false;
    }
}

const QTextCharFormat& ExtendedField::pieceFormat(const QColor& color, bool bold, bool italic, bool underline)
{
    static const QTextCharFormat plain;
    if (!isStyled())
        return plain;
    // One shared format per look: the document finds a format it already holds
    // by its cached hash, and nothing is rebuilt per piece.
    const quint64 key = (quint64(color.rgba()) << 3) | (bold ? 4 : 0) | (italic ? 2 : 0) | (underline ? 1 : 0);
    auto it = formatCache.constFind(key);
    if (it != formatCache.constEnd())
        return *it;
    if (formatCache.size() >= 256)
        formatCache.clear();
    QTextCharFormat format;
    format.setForeground(color);
    format.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(italic);
    format.setFontUnderline(underline);
    return *formatCache.insert(key, format);
}

void ExtendedField::appendPiece(const QString& text, const QColor& color, bool newLine, bool bold, bool italic,
                                bool underline)
{
    QTextDocument* doc = document();
    // The end, and the lines of the last block, are known from the last append
    // as long as nothing else has changed the document since.
    const bool ours = doc->revision() == knownRevision;
    const int endBefore = ours ? knownEnd : textLength();
    if (!ours) {
        // Not known: the next line starts a block, and the last line is
        // taken to need one of its own.
        linesInLastBlock = 0;
        lastLine = LineDirection{Strong::None, true};
    }
    const bool breakLine = newLine && endBefore > 0;
    if (text.isEmpty() && !breakLine)
        return;
    if (!editOpen || !ours) {
        // The lines of the blocks from here on are counted for the view.
        burstStart = endBefore;
        burstLines.assign(1, linesInLastBlock);
    }

    // The line this text goes on (up to its own first line break), as the
    // bidirectional algorithm reads it; see kLinesPerBlock.
    LineDirection line = breakLine || endBefore == 0 ? LineDirection() : lastLine;
    const int ownBreaks = isMultiline() ? breaksIn(text) : 0;
    const qsizetype firstBreak = ownBreaks > 0 ? firstBreakIn(text) : -1;
    if (isMultiline())
        readDirection(firstBreak < 0 ? QStringView(text) : QStringView(text).first(firstBreak), line);
    auto drawnAs = [](Strong s) { return s == Strong::Right ? Strong::Right : Strong::Left; };
    // A one-line field shows each line break as a blank; in a multi-line one
    // each of the text's own lines is a block of its own, whatever the break.
    const QString body = !isMultiline()    ? LineBreaks::asOneLine(text)
                         : firstBreak >= 0 ? LineBreaks::split(text).join(QLatin1Char('\r'))
                                           : text;
    QString piece;
    bool newBlock = false;
    if (breakLine) {
        QChar separator = QLatin1Char(' '); // a one-line field has no line breaks
        if (isMultiline()) {
            const Strong block = blockDirection != Strong::None ? blockDirection : lastLine.first;
            newBlock = linesInLastBlock == 0 || linesInLastBlock >= kLinesPerBlock ||
                       charsInLastBlock >= kCharsPerBlock || lastLine.alone || line.alone ||
                       drawnAs(line.first) != drawnAs(block);
            // A text with lines of its own starts a block as well.
            separator = newBlock || firstBreak >= 0 ? QChar(QLatin1Char('\r')) : QChar(QChar::LineSeparator);
            blockDirection = newBlock ? Strong::None : block;
        }
        piece.reserve(body.size() + 1);
        piece += separator;
        piece += body;
    } else {
        piece = body;
    }

    // The user's selection (or insertion point) before the text grows, read as
    // numbers: a copy of a cursor moves with the text as the original does.
    const QTextCursor view = textCursor();
    const bool hadSelection = view.hasSelection();
    const int viewAnchor = view.anchor();
    const int viewPosition = view.position();

    openAppendEdit();
    // Text going on with a line that shares its block, which the line may no
    // longer join. Where the block is not known, it is looked at.
    if (isMultiline() && !breakLine && endBefore > 0 && linesInLastBlock != 1 &&
        (linesInLastBlock == 0 || line.alone || drawnAs(line.first) != drawnAs(blockDirection)))
        splitLastLineOff(endBefore);
    const int blocksBefore = doc->blockCount();
    // setPosition, not movePosition(End): moving by an operation builds a text
    // layout for the last line (some 300 bytes per line kept for good), which a
    // hidden transcript never needs; a shown one lays out the lines it shows.
    // After an append it already sits there; placing it again would work out
    // its x position in the line for nothing.
    if (appendCursor.position() != endBefore)
        appendCursor.setPosition(endBefore);
    appendCursor.insertText(piece, pieceFormat(color, bold, italic, underline));
    const int endAfter = appendCursor.position();
    knownEnd = endAfter;
    knownRevision = doc->revision();
    const int blocksAfter = doc->blockCount();
    if (newBlock) {
        linesInLastBlock = 1;
        charsInLastBlock = 0;
        burstLines.push_back(1);
    } else if (breakLine && isMultiline()) {
        burstLines.back() = ++linesInLastBlock;
    } else if (endBefore == 0) {
        burstLines.back() = linesInLastBlock = 1; // the first line of the text
        charsInLastBlock = 0;
        blockDirection = Strong::None;
    }
    lastLine = line;
    charsInLastBlock += endAfter - endBefore;
    if (isMultiline())
        linesEstimate += (breakLine ? 1 : 0) + ownBreaks;
    if (blocksAfter != blocksBefore + (newBlock ? 1 : 0)) {
        // The text brought line breaks of its own: blocks whose lines are not
        // counted, and the last one's lines not known.
        burstLines.resize(burstLines.size() + size_t(qMax(0, blocksAfter - blocksBefore - (newBlock ? 1 : 0))), 0);
        linesInLastBlock = 0;
        // The last line is the text after its last break, a block of its own.
        lastLine = LineDirection();
        qsizetype after = text.size();
        while (after > 0 && !isLineBreak(text[after - 1]))
            --after;
        readDirection(QStringView(text).sliced(after), lastLine);
        blockDirection = Strong::None;
    }

    // A cursor sitting at the end moves along with the text by itself, so the
    // view's cursor only needs putting back when it would otherwise be wrong: a
    // selection that reached the end and grew with the text, or an insertion
    // point left behind the end. The edit is closed first: while it is open the
    // grown lines have no layout, and placing the view's cursor measures its
    // line (a crash in the text layout). This happens once per selection that
    // reaches the end; afterwards the cursor sits before the new text.
    const QTextCursor now = textCursor();
    if (hadSelection) {
        if (now.anchor() != viewAnchor || now.position() != viewPosition)
            viewCursorToRestore = std::pair{viewAnchor, viewPosition};
    } else if (now.position() != endAfter) {
        viewCursorToRestore = std::pair{-1, -1}; // the end
    }
    if (viewCursorToRestore)
        flushAppends();
    if ((keptLines > 0 && linesEstimate > keptLines + keptLines / 10) ||
        (keptChars > 0 && isMultiline() && endAfter > keptChars + keptChars / 10))
        keepToLimits();
}

void ExtendedField::readDirection(QStringView text, LineDirection& line)
{
    qsizetype i = 0;
    // Up to the first letter of a strong direction, every kind counts.
    for (; i < text.size() && line.first == Strong::None && !line.alone; ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
        switch (QChar::direction(c)) {
        case QChar::DirL:
            line.first = Strong::Left;
            break;
        case QChar::DirR:
        case QChar::DirAL:
            line.first = Strong::Right;
            break;
        case QChar::DirEN:
        case QChar::DirLRE:
        case QChar::DirLRO:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirPDF:
        case QChar::DirLRI:
        case QChar::DirRLI:
        case QChar::DirFSI:
        case QChar::DirPDI:
            line.alone = true;
            break;
        default:
            break;
        }
    }
    // After it, only the explicit controls (all in the BMP) change anything.
    if (!line.alone && hasExplicitControl(text.sliced(i)))
        line.alone = true;
}

void ExtendedField::splitLastLineOff(int end)
{
    QTextDocument* doc = document();
    const QTextBlock last = doc->lastBlock();
    const qsizetype separator = last.text().lastIndexOf(QChar::LineSeparator);
    blockDirection = Strong::None;
    if (separator < 0) {
        // The line is its block already.
        if (linesInLastBlock == 0) {
            burstLines.back() = linesInLastBlock = 1;
            charsInLastBlock = end - last.position();
        }
        return;
    }
    const int at = last.position() + int(separator);
    // The break keeps the format it had: a block break's format is the one
    // the line after it starts with.
    QTextCursor c(doc);
    c.setPosition(at);
    c.setPosition(at + 1, QTextCursor::KeepAnchor);
    const QTextCharFormat format = c.charFormat();
    c.insertText(QStringLiteral("\r"), format);
    // The blocks from the burst's start on are counted for the view: the
    // block split is the last one, and the line is a block of one line.
    burstStart = qMin(burstStart, at);
    if (linesInLastBlock > 1)
        burstLines.back() = linesInLastBlock - 1;
    burstLines.push_back(1);
    linesInLastBlock = 1;
    charsInLastBlock = end - (at + 1);
}

int ExtendedField::lineCount() const
{
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        YieldToNextThread();
        lines += linesOf(block.text());
    }
    return lines;
}

void ExtendedField::keepToLimits()
{
    // Dropping in batches of a tenth of a limit keeps the cost per line low:
    // the count and the cut come once per batch. The edit of this turn's
    // appends is closed first, with the user's cursor back in place; the cut
    // is an edit of its own.
    flushAppends();
    QTextDocument* doc = document();
    int lines = 0;
    int cut = 0;
    for (QTextBlock block = doc->lastBlock(); block.isValid(); block = block.previous()) {
        YieldToNextThread();
        const QString text = block.text();
        const int inBlock = linesOf(text);
        // The block holding the oldest line kept: the cut is where it starts.
        if (keptLines > 0 && lines < keptLines && lines + inBlock >= keptLines)
            cut = block.position() + int(afterLines(text, lines + inBlock - keptLines));
        lines += inBlock;
    }
    linesEstimate = lines;
    if (keptLines > 0 && lines <= keptLines + keptLines / 10)
        cut = 0;
    // By characters: the oldest whole line that still fits goes first.
    const int length = textLength();
    if (keptChars > 0 && length > keptChars + keptChars / 10)
        cut = qMax(cut, lineStartFrom(length - keptChars));
    if (cut <= 0)
        return;
    // The lines dropped are counted before they go.
    for (QTextBlock block = doc->begin(); block.isValid() && block.position() < cut; block = block.next()) {
        YieldToNextThread();
        const QString text = block.text();
        const int inCut = qMin(int(text.size()) + 1, cut - block.position());
        lines -= int(QStringView(text).first(qMin(inCut, int(text.size()))).count(QChar::LineSeparator)) +
                 (inCut > text.size() ? 1 : 0);
    }

    QScrollBar* bar = verticalScrollBar();
    const bool sticking = stickToBottom;
    const bool following = sticking && !textCursor().hasSelection();
    const int top = following ? 0 : topLinePosition();
    // Scrolling lays out lines, which can change the range and run the range
    // handler inside: the flag is put back as it was, never just cleared.
    const QScopedValueRollback adjusting(adjustingScroll, true);
    // The view's cursor is the document's own: the selection moves with its
    // text, and what of it lay in the lines dropped goes with them.
    QTextCursor drop(doc);
    drop.setPosition(cut, QTextCursor::KeepAnchor);
    drop.removeSelectedText();
    linesEstimate = qMax(1, lines);
    knownEnd = textLength();
    DebugLog(QStringLiteral("Transcript cut: %1 lines, %2 characters kept").arg(linesEstimate).arg(knownEnd));
    knownRevision = doc->revision();
    if (tripleClickLine)
        tripleClickLine = std::pair{qMax(0, tripleClickLine->first - cut), qMax(0, tripleClickLine->second - cut)};

    // The first block now holds what was left of the one cut into, with the
    // line count of another: it counts its own lines until laid out again.
    QTextBlock first = doc->firstBlock();
    const int firstLines = linesOf(first.text());
    first.setUserState(firstLines);
    if (first.layout() == nullptr || first.layout()->lineCount() == 0)
        first.setLineCount(firstLines);
    if (first == doc->lastBlock() && linesInLastBlock > 0) {
        linesInLastBlock = firstLines;
        charsInLastBlock = first.length() - 1;
    }
    if (QAbstractTextDocumentLayout* layout = doc->documentLayout())
        emit layout->documentSizeChanged(layout->documentSize());

    if (following)
        bar->setValue(bar->maximum());
    else
        showLineOnTop(qMax(0, top - cut));
    stickToBottom = sticking;
}

int ExtendedField::lineStartFrom(int pos) const
{
    const QTextBlock block = document()->findBlock(pos);
    if (!block.isValid())
        return pos;
    const int offset = pos - block.position();
    if (offset == 0)
        return pos;
    const QString text = block.text();
    const qsizetype separator = text.indexOf(QChar::LineSeparator, offset - 1);
    if (separator >= 0)
        return block.position() + int(separator) + 1;
    return block.next().isValid() ? block.next().position() : pos;
}

int ExtendedField::topLinePosition() const
{
    const QTextBlock block = firstVisibleBlock();
    if (!block.isValid())
        return 0;
    const int line = verticalScrollBar()->value() - block.firstLineNumber();
    if (line <= 0)
        return block.position();
    // A laid-out block has its own lines (wrapped ones too); one not laid out
    // counts the lines between its separators.
    if (const QTextLayout* layout = block.layout(); layout && line < layout->lineCount())
        return block.position() + layout->lineAt(line).textStart();
    return block.position() + int(afterLines(block.text(), line));
}

void ExtendedField::showLineOnTop(int pos)
{
    const QTextBlock block = document()->findBlock(pos);
    if (!block.isValid())
        return;
    const int offset = pos - block.position();
    int line = 0;
    const QTextLayout* layout = block.layout();
    if (const QTextLine at = layout && layout->lineCount() > 0 ? layout->lineForTextPosition(offset) : QTextLine();
        at.isValid())
        line = at.lineNumber();
    else
        line = int(block.text().left(offset).count(QChar::LineSeparator));
    verticalScrollBar()->setValue(block.firstLineNumber() + line);
    // The view keeps its top as a block number, which the cut has changed:
    // it takes the top from the scroll bar again even when the value stayed.
    QPlainTextEdit::scrollContentsBy(0, 0);
}

void ExtendedField::restoreViewCursor()
{
    if (!viewCursorToRestore)
        return;
    const auto [anchor, position] = *viewCursorToRestore;
    viewCursorToRestore.reset();
    const int end = textLength();
    QTextCursor c(document());
    if (anchor < 0) {
        c.setPosition(end);
    } else {
        c.setPosition(qBound(0, anchor, end));
        c.setPosition(qBound(0, position, end), QTextCursor::KeepAnchor);
    }
    // The view stays where it was; scrolling on the way there is not the
    // user's, so whether the view follows the end is left as the user left it.
    const int scroll = verticalScrollBar()->value();
    const QScopedValueRollback adjusting(adjustingScroll, true);
    setTextCursor(c);
    verticalScrollBar()->setValue(scroll);
}

void ExtendedField::openAppendEdit()
{
    if (editOpen)
        return;
    editOpen = true;
    appendCursor.beginEditBlock();
    QMetaObject::invokeMethod(
        this, [this] { flushAppends(); }, Qt::QueuedConnection);
}

void ExtendedField::flushAppends()
{
    if (!editOpen)
        return;
    editOpen = false;
    // The document reports the whole burst here as one change. Following the
    // end on every step of the view's update would lay out lines again and
    // again; follow once.
    flushing = true;
    appendCursor.endEditBlock();
    countBurstLines();
    flushing = false;
    restoreViewCursor();
    QScrollBar* bar = verticalScrollBar();
    if (stickToBottom && !textCursor().hasSelection() && bar->value() != bar->maximum()) {
        const QScopedValueRollback adjusting(adjustingScroll, true);
        bar->setValue(bar->maximum());
    }
}

void ExtendedField::countBurstLines()
{
    // The view counts a block it has not laid out as one line, and the scroll
    // bar's range is the sum. The blocks this burst wrote say how many lines
    // they hold; once laid out, a block counts its real lines (with wrapping),
    // which are never fewer. Nothing is said when the document has changed
    // otherwise since.
    QTextDocument* doc = document();
    if (doc->revision() != knownRevision)
        return;
    bool changed = false;
    QTextBlock block = doc->findBlock(burstStart);
    for (size_t i = 0; i < burstLines.size() && block.isValid(); ++i, block = block.next()) {
        // Kept with the block for when the view lays everything out again.
        block.setUserState(burstLines[i]);
        if (burstLines[i] > block.lineCount()) {
            block.setLineCount(burstLines[i]);
            changed = true;
        }
    }
    burstLines.clear();
    if (QAbstractTextDocumentLayout* layout = doc->documentLayout(); changed && layout)
        emit layout->documentSizeChanged(layout->documentSize());
}

bool ExtendedField::viewportEvent(QEvent* e)
{
    // A click works on the laid-out text, with the user's own selection back.
    if (e->type() == QEvent::Paint || e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick)
        flushAppends();
    const bool mouse = e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick ||
                       e->type() == QEvent::MouseMove || e->type() == QEvent::MouseButtonRelease;
    const auto* me = mouse ? static_cast<QMouseEvent*>(e) : nullptr;
    if (me && me->type() == QEvent::MouseMove && tripleClickLine && (me->buttons() & Qt::LeftButton)) {
        // Dragging on from a triple-click takes whole lines, not whole blocks.
        selectLinesTo(cursorForPosition(me->position().toPoint()).position());
        return true;
    }
    const bool handled = TextArea::viewportEvent(e);
    if (e->type() == QEvent::Resize)
        restoreLineCounts();
    if (me && me->button() == Qt::LeftButton) {
        const QPoint at = me->position().toPoint();
        if (me->type() == QEvent::MouseButtonDblClick) {
            sinceDoubleClick.start();
            doubleClickAt = at;
        } else if (me->type() == QEvent::MouseButtonPress && sinceDoubleClick.isValid() &&
                   sinceDoubleClick.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval() &&
                   (at - doubleClickAt).manhattanLength() < QGuiApplication::styleHints()->startDragDistance()) {
            // A triple-click: the view selected the whole block, which packs up
            // to kLinesPerBlock lines; the user clicked one.
            sinceDoubleClick.invalidate();
            tripleClickLine = lineAround(cursorForPosition(at).position());
            selectLinesTo(tripleClickLine->second);
        } else if (me->type() == QEvent::MouseButtonRelease) {
            tripleClickLine.reset();
        }
    }
    return handled;
}

std::pair<int, int> ExtendedField::lineAround(int pos) const
{
    const QTextBlock block = document()->findBlock(pos);
    const QString text = block.text();
    const int offset = qBound(0, pos - block.position(), int(text.size()));
    const qsizetype before = offset > 0 ? text.lastIndexOf(QChar::LineSeparator, offset - 1) : -1;
    qsizetype after = text.indexOf(QChar::LineSeparator, offset);
    if (after < 0)
        after = text.size();
    return {block.position() + int(before + 1), block.position() + int(after)};
}

void ExtendedField::selectLinesTo(int pos)
{
    // From the triple-clicked line to the whole line at pos, either way.
    const std::pair<int, int> there = lineAround(pos);
    QTextCursor c(document());
    if (there.first < tripleClickLine->first) {
        c.setPosition(tripleClickLine->second);
        c.setPosition(there.first, QTextCursor::KeepAnchor);
    } else {
        c.setPosition(tripleClickLine->first);
        c.setPosition(qMax(there.second, tripleClickLine->second), QTextCursor::KeepAnchor);
    }
    setTextCursor(c);
}

void ExtendedField::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::ReadOnlyChange && document()->isUndoRedoEnabled() == isReadOnly())
        document()->setUndoRedoEnabled(!isReadOnly());
    TextArea::changeEvent(e);
}

void ExtendedField::keyPressEvent(QKeyEvent* e)
{
    flushAppends();
    TextArea::keyPressEvent(e);
}

void ExtendedField::resizeEvent(QResizeEvent* e)
{
    flushAppends();
    TextArea::resizeEvent(e);
    restoreLineCounts();
}

void ExtendedField::restoreLineCounts()
{
    // A new width (the window's, or the viewport's when the scroll bar comes or
    // goes) makes the view forget every block's lines and count each one it has
    // not laid out again as one line. The counts kept with the blocks put the
    // scroll range back; laid-out blocks already count at least as many.
    QTextDocument* doc = document();
    bool changed = false;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        if (block.userState() > block.lineCount()) {
            block.setLineCount(block.userState());
            changed = true;
        }
    }
    if (QAbstractTextDocumentLayout* layout = doc->documentLayout(); changed && layout)
        emit layout->documentSizeChanged(layout->documentSize());
}

bool ExtendedField::linkRunAt(int pos, int* start, int* length) const
{
    const QTextDocument* doc = document();
    const int n = textLength();
    // The run before the insertion point comes first in the text.
    for (int c : {pos - 1, pos}) {
        if (c < 0 || c >= n)
            continue;
        const Piece piece = pieceAt(doc, c);
        if (!isLinkFormat(piece.format))
            continue;
        int s = piece.start;
        int e = piece.start + piece.length;
        while (s > 0) {
            YieldToNextThread();
            const Piece before = pieceAt(doc, s - 1);
            if (before.format != piece.format)
                break;
            s = before.start;
        }
        while (e < n) {
            YieldToNextThread();
            const Piece after = pieceAt(doc, e);
            if (after.format != piece.format)
                break;
            e = after.start + after.length;
        }
        *start = s;
        *length = e - s;
        return true;
    }
    return false;
}

bool ExtendedField::Event_MouseDown(int x, int y)
{
    flushAppends();
    const QPoint inViewport = viewport()->mapFrom(this, QPoint(x, y));
    const int pos = cursorForPosition(inViewport).position();
    setSelection(pos, 0);

    int start = 0;
    int length = 0;
    if (linkRunAt(pos, &start, &length)) {
        QTextCursor link(document());
        link.setPosition(start);
        link.setPosition(start + length, QTextCursor::KeepAnchor);
        QString address = link.selectedText();
        address.replace(QChar::ParagraphSeparator, QLatin1Char('\n')).replace(QChar::LineSeparator, QLatin1Char('\n'));
        // Lines go on arriving while the box waits: the cursor follows any
        // change to the text, the numbers taken above do not.
        const QPointer<ExtendedField> alive(this);
        Dialogs::instance().message(address, this);
        if (!alive || !link.hasSelection())
            return false;
        flushAppends(); // lines appended meanwhile are laid out before the cursor moves

        QTextCharFormat visited;
        visited.setForeground(QColor::fromRgb(kVisitedLinkColor));
        link.mergeCharFormat(visited);
        setSelection(link.selectionStart(), 0);
        return false;
    }
    return TextArea::Event_MouseDown(x, y);
}

void ExtendedField::Event_Open()
{
    InOpenEvent = true;
    if (Open)
        run([&] { Open(self()); });
    // Report what the handler appended while it still counts as opening.
    flushAppends();
    InOpenEvent = false;
}

void ExtendedField::Event_EnableMenuItems()
{
    Event_EnableMenuItems([](const QString& name) {
        if (MenuItem* item = Menus::instance().item(name))
            item->setEnabled(true);
    });
}

void ExtendedField::Event_EnableMenuItems(const std::function<void(const QString& itemName)>& enable)
{
    if (enable)
        enable(QStringLiteral("EditSelectAll"));
}

void ExtendedField::BindEditMenu()
{
    Menus& menus = Menus::instance();
    menus.bind(this, QStringLiteral("EditSelectAll"), [this] { return EditSelectAll_Action(); });
    menus.bind(this, QStringLiteral("EditFind"), [this] { return EditFind_Action(); });
    menus.setEnableRule(this, [this] { Event_EnableMenuItems(); });
}

bool ExtendedField::EditSelectAll_Action()
{
    flushAppends();
    setSelection(0, textLength());
    return false;
}

bool ExtendedField::EditFind_Action()
{
    return false;
}

QList<ExtendedField::StyleRun> ExtendedField::StyleRuns() const
{
    QList<StyleRun> runs;
    QList<QTextCharFormat> formats;
    auto add = [&](int start, const QString& text, const QTextCharFormat& f) {
        if (text.isEmpty())
            return;
        if (!runs.isEmpty() && formats.last() == f && runs.last().start + runs.last().length == start) {
            runs.last().length += int(text.size());
            runs.last().text += text;
            return;
        }
        StyleRun r;
        r.start = start;
        r.length = int(text.size());
        r.text = text;
        r.color = f.foreground().style() != Qt::NoBrush ? f.foreground().color() : QColor();
        r.bold = f.fontWeight() >= QFont::Bold;
        r.italic = f.fontItalic();
        r.underline = f.fontUnderline();
        runs.append(r);
        formats.append(f);
    };
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        YieldToNextThread();
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            // A line break inside a block is a line separator.
            if (frag.isValid())
                add(frag.position(), frag.text().replace(QChar::LineSeparator, QLatin1Char('\n')), frag.charFormat());
        }
        if (block.next().isValid())
            add(block.position() + block.length() - 1, QStringLiteral("\n"), block.next().charFormat());
    }
    return runs;
}

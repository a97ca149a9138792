#include "platform/caretstops.h"

#include "platform/graphemes.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <tuple>
#include <utility>

namespace CaretStops {
namespace {

// How far around a position the text is read at first: more than the
// longest emoji sequence takes.
constexpr int kRadius = 64;

// The text a control's positions count in, read around the positions asked
// about, and the boundaries found in it.
class Text
{
public:
    virtual ~Text() = default;

    bool isStop(int pos) const
    {
        const auto [start, end] = line(pos);
        if (pos <= start || pos >= end)
            return true;
        const Span s = around(pos, kRadius);
        return Graphemes::isBoundary(s.view(), pos - s.start);
    }

    // The last boundary before pos, and the first after it, in its line.
    int stopBefore(int pos) const
    {
        if (pos <= line(pos).first)
            return pos;
        const Span s = around(pos, kRadius);
        return s.start + int(Graphemes::previous(s.view(), pos - s.start));
    }

    int stopAfter(int pos) const
    {
        const int end = line(pos).second;
        if (pos >= end)
            return pos;
        for (int radius = kRadius;; radius *= 4) {
            const Span s = around(pos, radius);
            const int next = s.start + int(Graphemes::next(s.view(), pos - s.start));
            if (next <= s.trusted || next == end)
                return next;
        }
    }

    int nearest(int pos) const
    {
        if (isStop(pos))
            return pos;
        const int before = stopBefore(pos);
        const int after = stopAfter(pos);
        return pos - before <= after - pos ? before : after;
    }

    // The start and end of the line holding pos: a paragraph, whose ends are
    // boundaries whatever surrounds them.
    virtual std::pair<int, int> line(int pos) const = 0;

protected:
    // The units from..to of one line.
    virtual QString read(int from, int to) const = 0;
    // Whether a line is read whole at no cost.
    virtual bool readsWhole() const { return false; }

private:
    // Text from a boundary on: its boundaries are the line's own, up to
    // `trusted` (a boundary depends on the code point after it).
    struct Span
    {
        QString text;
        qsizetype skip = 0;
        int start = 0;
        int trusted = 0;
        QStringView view() const { return QStringView(text).sliced(skip); }
    };

    // The text around pos, from a boundary before it.
    Span around(int pos, int radius) const
    {
        const auto [start, end] = line(pos);
        for (;; radius *= 4) {
            const int from = readsWhole() ? start : qMax(start, pos - radius);
            const int to = readsWhole() ? end : qMin(end, pos + radius);
            Span s{read(from, to), 0, from, to == end ? end : to - 2};
            if (from > start) {
                const qsizetype safe = boundaryOfItsOwn(s.text, pos - from);
                if (safe < 0)
                    continue;
                s.skip = safe;
                s.start = from + int(safe);
            }
            return s;
        }
    }

    // A boundary of text before `before` whose place the text before it
    // cannot change, so that the text read from there has the line's own
    // boundaries: one after a code point that joins nothing before it (no
    // mark, joiner, modifier or flag's letter, which rules reach back over).
    // -1 when there is none.
    static qsizetype boundaryOfItsOwn(QStringView text, qsizetype before)
    {
        for (qsizetype q = before - 1; q >= 1; --q) {
            const char16_t u = text[q - 1].unicode();
            char32_t c = u;
            if (QChar::isHighSurrogate(u))
                continue;
            if (QChar::isLowSurrogate(u)) {
                if (q < 2 || !text[q - 2].isHighSurrogate())
                    continue;
                c = QChar::surrogateToUcs4(text[q - 2], text[q - 1]);
            }
            if (c >= 0x300) {
                const bool indicator = c >= 0x1F1E6 && c <= 0x1F1FF;
                const QString after = QLatin1Char('a') + QString::fromUcs4(&c, 1);
                if (indicator || !Graphemes::isBoundary(after, 1))
                    continue;
            }
            if (Graphemes::isBoundary(text, q))
                return q;
        }
        return -1;
    }
};

// A line edit's text, one line held whole.
class LineText : public Text
{
public:
    explicit LineText(const QLineEdit* edit) : text(edit->text()) {}
    std::pair<int, int> line(int) const override { return {0, int(text.size())}; }

protected:
    QString read(int from, int to) const override { return text.mid(from, to - from); }
    bool readsWhole() const override { return true; }

private:
    QString text;
};

// A document's text, a block a line, read around a position only: a block
// may be a long line typed or pasted.
class DocumentText : public Text
{
public:
    explicit DocumentText(QTextDocument* doc) : doc(doc) {}
    std::pair<int, int> line(int pos) const override
    {
        const QTextBlock block = doc->findBlock(pos);
        if (!block.isValid())
            return {pos, pos};
        return {block.position(), block.position() + qMax(0, block.length() - 1)};
    }

protected:
    QString read(int from, int to) const override
    {
        // A unit at a time: a cursor's selection would place itself in the
        // block's layout, which costs the length of the line.
        QString text(qMax(0, to - from), Qt::Uninitialized);
        for (int i = from; i < to; ++i)
            text[i - from] = doc->characterAt(i);
        return text;
    }

private:
    QTextDocument* doc;
};

bool isMouse(QEvent::Type t)
{
    return t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick || t == QEvent::MouseMove ||
           t == QEvent::MouseButtonRelease || t == QEvent::DragEnter || t == QEvent::DragMove;
}

// Events that may change the text as well as move the caret.
bool isEditing(QEvent::Type t)
{
    return t == QEvent::KeyPress || t == QEvent::InputMethod || t == QEvent::Drop;
}

enum class Step
{
    None,
    Move,
    Select
};

// A key that moves the caret by a character, or extends the selection by one.
Step characterStep(const QEvent* e)
{
    if (e->type() != QEvent::KeyPress)
        return Step::None;
    const auto* k = static_cast<const QKeyEvent*>(e);
    if (k->matches(QKeySequence::MoveToNextChar) || k->matches(QKeySequence::MoveToPreviousChar))
        return Step::Move;
    if (k->matches(QKeySequence::SelectNextChar) || k->matches(QKeySequence::SelectPreviousChar))
        return Step::Select;
    return Step::None;
}

// Where the caret and the anchor go, once Qt moved them from (caret,
// anchor) to (c, a) handling e. A line edit steps from the caret even with
// a selection; a document's view collapses a selection to its end instead.
std::pair<int, int> settled(const Text& t, const QEvent* e, bool stepsFromCaret, int caret, int anchor, int c, int a)
{
    // Qt's redo can leave a line edit's caret past the end of its text.
    c = qBound(t.line(c).first, c, t.line(c).second);
    a = qBound(t.line(a).first, a, t.line(a).second);
    const Step step = characterStep(e);
    if (step != Step::None && c != caret && (stepsFromCaret || step == Step::Select || caret == anchor)) {
        const auto [start, end] = t.line(caret);
        // One whole character the way Qt went, within the line; from one
        // line to the next, Qt's own step.
        if (c > caret && caret < end)
            c = t.stopAfter(caret);
        else if (c < caret && caret > start)
            c = t.stopBefore(caret);
        if (step == Step::Move)
            a = c;
    }
    if (a == c) {
        if (!t.isStop(c)) {
            if (isMouse(e->type()) || c == caret)
                c = t.nearest(c);
            else
                c = c > caret ? t.stopAfter(c) : t.stopBefore(c);
        }
        return {c, c};
    }
    // A selection takes every character it touches whole.
    const bool forward = c > a;
    if (!t.isStop(c))
        c = forward ? t.stopAfter(c) : t.stopBefore(c);
    if (!t.isStop(a))
        a = forward ? t.stopBefore(a) : t.stopAfter(a);
    return {c, a};
}

enum class Deletion
{
    None,
    Character,
    WordBefore,
    WordAfter
};

Deletion deletion(const QKeyEvent* e)
{
    if (e->matches(QKeySequence::Delete))
        return Deletion::Character;
    if (e->matches(QKeySequence::DeleteStartOfWord))
        return Deletion::WordBefore;
    if (e->matches(QKeySequence::DeleteEndOfWord))
        return Deletion::WordAfter;
    return Deletion::None;
}

// The units from..to widened to whole characters.
std::pair<int, int> widened(const Text& t, int from, int to)
{
    return {t.isStop(from) ? from : t.stopBefore(from), t.isStop(to) ? to : t.stopAfter(to)};
}
} // namespace

Settling::Settling(QLineEdit* edit, const QEvent* e) : event(e)
{
    if (!isMouse(e->type()) && !isEditing(e->type()))
        return;
    line = edit;
    caret = edit->cursorPosition();
    anchor = !edit->hasSelectedText()          ? caret
             : caret == edit->selectionStart() ? edit->selectionEnd()
                                               : edit->selectionStart();
}

Settling::Settling(QPlainTextEdit* edit, const QEvent* e) : event(e)
{
    if (!isMouse(e->type()) && !isEditing(e->type()))
        return;
    area = edit;
    const QTextCursor c = edit->textCursor();
    caret = c.position();
    anchor = c.anchor();
}

Settling::~Settling()
{
    if (line) {
        const int c = line->cursorPosition();
        const int a = !line->hasSelectedText()      ? c
                      : c == line->selectionStart() ? line->selectionEnd()
                                                    : line->selectionStart();
        if (isMouse(event->type()) && c == caret && a == anchor)
            return;
        const auto [nc, na] = settled(LineText(line), event, true, caret, anchor, c, a);
        if (nc == c && na == a)
            return;
        if (na == nc)
            line->setCursorPosition(nc);
        else
            line->setSelection(na, nc - na);
    } else if (area) {
        QTextCursor cursor = area->textCursor();
        const int c = cursor.position();
        const int a = cursor.anchor();
        if (isMouse(event->type()) && c == caret && a == anchor)
            return;
        // Text being composed stands at the caret until it is committed.
        if (const QTextLayout* layout = cursor.block().layout(); layout && !layout->preeditAreaText().isEmpty())
            return;
        const auto [nc, na] = settled(DocumentText(area->document()), event, false, caret, anchor, c, a);
        if (nc == c && na == a)
            return;
        cursor.setPosition(na);
        cursor.setPosition(nc, QTextCursor::KeepAnchor);
        area->setTextCursor(cursor);
    }
}

bool deleteWhole(QLineEdit* edit, QKeyEvent* e)
{
    const Deletion d = deletion(e);
    if (d == Deletion::None || edit->isReadOnly() || edit->hasSelectedText())
        return false;
    const LineText t(edit);
    const int caret = edit->cursorPosition();
    int from = caret;
    int to = caret;
    if (d == Deletion::Character) {
        to = t.stopAfter(caret);
    } else {
        // The word as Qt finds it, with the characters it cuts.
        d == Deletion::WordBefore ? edit->cursorWordBackward(true) : edit->cursorWordForward(true);
        std::tie(from, to) = widened(t, qMin(caret, edit->cursorPosition()), qMax(caret, edit->cursorPosition()));
    }
    if (from < to) {
        edit->setSelection(from, to - from);
        edit->del();
    }
    e->accept();
    return true;
}

bool deleteWhole(QPlainTextEdit* edit, QKeyEvent* e)
{
    const Deletion d = deletion(e);
    QTextCursor c = edit->textCursor();
    if (d == Deletion::None || edit->isReadOnly() || c.hasSelection())
        return false;
    const DocumentText t(edit->document());
    const int caret = c.position();
    int from = caret;
    int to = caret;
    if (d == Deletion::Character) {
        // At the end of a block the view joins the next one to it.
        if (caret >= t.line(caret).second)
            return false;
        to = t.stopAfter(caret);
    } else {
        QTextCursor word = c;
        word.movePosition(d == Deletion::WordBefore ? QTextCursor::PreviousWord : QTextCursor::NextWord,
                          QTextCursor::KeepAnchor);
        std::tie(from, to) = widened(t, word.selectionStart(), word.selectionEnd());
    }
    if (from < to) {
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        c.removeSelectedText();
        edit->setTextCursor(c);
        edit->ensureCursorVisible();
    }
    e->accept();
    return true;
}

void settleForInsertion(QPlainTextEdit* edit)
{
    QTextCursor c = edit->textCursor();
    if (c.hasSelection())
        return;
    const int at = DocumentText(edit->document()).nearest(c.position());
    if (at != c.position()) {
        c.setPosition(at);
        edit->setTextCursor(c);
    }
}

int nearestStop(const QLineEdit* edit, int pos)
{
    const LineText t(edit);
    return t.nearest(qBound(0, pos, t.line(0).second));
}

} // namespace CaretStops

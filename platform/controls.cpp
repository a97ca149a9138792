#include "platform/controls.h"

#include "platform/caretstops.h"
#include "platform/fonts.h"
#include "platform/graphemes.h"
#include "platform/linebreaks.h"
#include "platform/menus.h"
#include "platform/rtfreader.h"
#include "platform/textblocks.h"
#include "platform/waiting.h"
#include "platform/window.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QUrl>
#include <QValidator>
#include <QtMath>
#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

// ---------------------------------------------------------------- Label

Label::Label(QWidget* parent) : QLabel(parent)
{
    // Outside text must never be read as markup.
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setFocusPolicy(Qt::NoFocus);
    Fonts::colourEmojiIn(this);
}

void Label::setText(const QString& text)
{
    fullText = text;
    QLabel::setText(wordWrap() ? LineBreaks::split(text).join(u'\n') : LineBreaks::asOneLine(text));
}

void Label::setMultiline(bool on)
{
    setWordWrap(on);
    setText(fullText);
}

void Label::setTextAlign(Qt::Alignment horizontal)
{
    setAlignment((horizontal & Qt::AlignHorizontal_Mask) | Qt::AlignTop);
}

void Label::setSelectable(bool on)
{
    setTextInteractionFlags(on ? Qt::TextSelectableByMouse : Qt::NoTextInteraction);
}

void Label::setTextColor(const QColor& c)
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    setPalette(p);
}

void Label::setBold(bool on)
{
    QFont f = font();
    f.setBold(on);
    setFont(f);
}

void Label::setUnderline(bool on)
{
    QFont f = font();
    f.setUnderline(on);
    setFont(f);
}

// ---------------------------------------------------------------- PushButton

bool pressByReturn(QAbstractButton* button, QKeyEvent* e)
{
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    if (!enter || (e->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    if (!e->isAutoRepeat() && button->isEnabled())
        button->click();
    e->accept();
    return true;
}

void paintButtonFocusRing(QWidget* button, qreal inset)
{
    if (!button->hasFocus())
        return;
    QPainter p(button);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(button->palette().color(QPalette::Highlight), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(button->rect()).adjusted(inset, inset, -inset, -inset), 2, 2);
}

PushButton::PushButton(QWidget* parent) : QPushButton(parent)
{
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] { Event_Action(); });
}

void PushButton::Event_Action()
{
    if (Action)
        run([&] { Action(*this); });
}

void PushButton::paintEvent(QPaintEvent* e)
{
    QPushButton::paintEvent(e);
    // Outside a dialog the style shows the default button, but not the one
    // that holds the keyboard.
    paintButtonFocusRing(this, 3);
}

void PushButton::keyPressEvent(QKeyEvent* e)
{
    if (!pressByReturn(this, e))
        QPushButton::keyPressEvent(e);
}

// ---------------------------------------------------------------- BevelButton

BevelButton::BevelButton(QWidget* parent) : QToolButton(parent)
{
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QToolButton::clicked, this, [this] {
        if (!menuOn)
            Event_Action();
    });
}

void BevelButton::setPicture(const QIcon& icon)
{
    setIcon(icon);
    setToolButtonStyle(text().isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
}

void BevelButton::setHasMenu(bool on)
{
    menuOn = on;
    if (on && !popup) {
        popup = new QMenu(this);
        // Only noted here: the row is chosen once the menu has returned, when
        // nothing of it is on the stack any more (a line from the server may
        // rebuild the rows meanwhile).
        connect(popup, &QMenu::triggered, this, [this](QAction* a) {
            bool ok = false;
            const int row = a->data().toInt(&ok);
            if (ok)
                pickedRow = row;
        });
        rebuildMenu();
    }
    setMenu(on ? popup : nullptr);
    setPopupMode(on ? QToolButton::InstantPopup : QToolButton::DelayedPopup);
}

void BevelButton::mousePressEvent(QMouseEvent* e)
{
    // QToolButton would run the menu itself, outside the waiting rule.
    if (menuOn && popup && e->button() == Qt::LeftButton && isEnabled()) {
        e->accept();
        runMenu();
        return;
    }
    QToolButton::mousePressEvent(e);
}

void BevelButton::keyPressEvent(QKeyEvent* e)
{
    const bool press = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space;
    if (menuOn && popup && press && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        e->accept();
        if (!e->isAutoRepeat() && isEnabled())
            runMenu();
        return;
    }
    if (!pressByReturn(this, e))
        QToolButton::keyPressEvent(e);
}

void BevelButton::paintEvent(QPaintEvent* e)
{
    QToolButton::paintEvent(e);
    // Drawn on the edge: a small picture button has no room inside.
    paintButtonFocusRing(this, 1);
}

void BevelButton::changeEvent(QEvent* e)
{
    QToolButton::changeEvent(e);
    // What the menu was for is gone (the member left): the menu goes too,
    // rather than stay up on a disabled button that no key reaches.
    if (e->type() == QEvent::EnabledChange && !isEnabled() && popup && popup->isVisible())
        popup->close();
}

QPoint BevelButton::popupPlace()
{
    // Below the button, as QToolButton opens it; where that would leave the
    // usable area, above it (or beside it), never over the button itself.
    const QRect button(mapToGlobal(QPoint(0, 0)), size());
    const QRect below(button.bottomLeft() + QPoint(0, 1), popup->sizeHint());
    const QScreen* screen = this->screen();
    return Menus::placedOffTitle(below, button, screen ? Menus::usableArea(screen) : QRect()).topLeft();
}

void BevelButton::runMenu()
{
    if (popup->isVisible() || popup->isEmpty())
        return;
    QPointer<BevelButton> self(this);
    pickedRow = -1;
    setDown(true);
    {
        const Waiting::Scope waiting;
        popup->exec(popupPlace());
    }
    if (!self)
        return;
    setDown(false);
    const int row = std::exchange(pickedRow, -1);
    // A choice made as the window closed or the button was disabled is dropped.
    const auto* win = qobject_cast<const KWindow*>(window());
    if (row < 0 || !isEnabled() || (win && win->isClosed()))
        return;
    chooseRow(row);
}

void BevelButton::AddRow(const QString& text)
{
    rows.append(text);
    rebuildMenu();
}

void BevelButton::InsertRow(int row, const QString& text)
{
    rows.insert(qBound(0, row, int(rows.size())), text);
    rebuildMenu();
}

void BevelButton::RemoveRow(int row)
{
    if (row < 0 || row >= rows.size())
        return;
    rows.removeAt(row);
    if (MenuValue >= rows.size())
        MenuValue = -1;
    rebuildMenu();
}

void BevelButton::DeleteAllRows()
{
    rows.clear();
    MenuValue = -1;
    rebuildMenu();
}

int BevelButton::ListCount() const
{
    return int(rows.size());
}

QString BevelButton::List(int row) const
{
    return row >= 0 && row < rows.size() ? rows.at(row) : QString();
}

void BevelButton::setList(int row, const QString& text)
{
    if (row < 0 || row >= rows.size())
        return;
    rows[row] = text;
    rebuildMenu();
}

void BevelButton::chooseRow(int row)
{
    if (row < 0 || row >= rows.size() || rows.at(row) == QLatin1String("-"))
        return;
    MenuValue = row;
    Event_Action();
}

void BevelButton::Event_Action()
{
    if (Action)
        run([&] { Action(*this); });
}

void BevelButton::rebuildMenu()
{
    if (!popup)
        return;
    popup->clear();
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i) == QLatin1String("-")) {
            popup->addSeparator();
            continue;
        }
        QString shown = rows.at(i);
        shown.replace(QLatin1Char('&'), QLatin1String("&&"));
        QAction* a = popup->addAction(shown);
        a->setData(i);
    }
}

// ---------------------------------------------------------------- TextField

namespace {
// Whether a key types its text, as Qt's text controls judge it.
bool typesText(const QKeyEvent* e)
{
    const QString text = e->text();
    if (text.isEmpty())
        return false;
    const QChar c = text.front();
    if (c.category() == QChar::Other_Format)
        return true;
    const Qt::KeyboardModifiers m = e->modifiers();
    if (m == Qt::ControlModifier || m == (Qt::ShiftModifier | Qt::ControlModifier))
        return false;
    return c.isPrint() || c.category() == QChar::Other_PrivateUse ||
           (c.isHighSurrogate() && text.size() > 1 && text[1].isLowSurrogate());
}

// Backspace with nothing but Shift held.
bool isBackspace(const QKeyEvent* e)
{
    return e->key() == Qt::Key_Backspace && !(e->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier));
}

// Where Backspace at pos of text starts removing when the character before
// pos is an emoji the colour font draws of several code points (a skin tone,
// a joined sequence, a flag, a keycap, a tag sequence): its start, as the
// emoji goes whole. -1 for any other character, of which Backspace takes the
// last code point as Qt does: a letter with marks, Thai, Devanagari and
// Hangul are taken apart one code point at a time, as their typists expect.
qsizetype emojiStartBefore(QStringView text, qsizetype pos)
{
    const qsizetype start = Graphemes::previous(text, pos);
    const QString cluster = text.sliced(start, pos - start).toString();
    if (cluster.size() < 2 || (cluster.size() == 2 && cluster[0].isHighSurrogate()))
        return -1;
    const QList<Fonts::Range> emoji = Fonts::emojiRanges(cluster);
    return emoji.size() == 1 && emoji[0].start == 0 && emoji[0].length == cluster.size() ? start : -1;
}

// The keys of undo and redo in every text control, whatever the platform's
// own scheme binds: Ctrl+Z undoes, Ctrl+Shift+Z (and the platform's own
// keys) redoes. 0 for any other key.
int undoKey(const QKeyEvent* e)
{
    const Qt::KeyboardModifiers m = e->modifiers() & ~Qt::KeypadModifier;
    if (e->key() == Qt::Key_Z && m == Qt::ControlModifier)
        return -1;
    if ((e->key() == Qt::Key_Z && m == (Qt::ControlModifier | Qt::ShiftModifier)) || e->matches(QKeySequence::Redo))
        return 1;
    if (e->matches(QKeySequence::Undo))
        return -1;
    return 0;
}

void pasteInto(QLineEdit* edit);

bool clipboardHasText()
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    return data && data->hasText() && !data->text().isEmpty();
}

// Both kinds of text control carry out the commands by the same names.
template <class Editor> void carryOut(Editor* e, EditCommand c)
{
    switch (c) {
    case EditCommand::Undo:
        e->undo();
        break;
    case EditCommand::Cut:
        e->cut();
        break;
    case EditCommand::Copy:
        e->copy();
        break;
    case EditCommand::Paste:
        if constexpr (std::is_same_v<Editor, QLineEdit>)
            pasteInto(e);
        else
            e->paste();
        break;
    case EditCommand::Clear:
        if constexpr (std::is_same_v<Editor, QLineEdit>)
            e->del();
        else
            e->textCursor().removeSelectedText();
        break;
    case EditCommand::SelectAll:
        e->selectAll();
        break;
    }
}

// A focused one-line field answers the Edit menu itself. A password field lets
// no text out (no Cut, no Copy); a read-only one gives Copy and Select All only.
void bindStandardEditing(QLineEdit* e)
{
    Menus::StandardEdit edit;
    edit.can = [e](EditCommand c) {
        const bool writable = !e->isReadOnly();
        const bool readable = e->echoMode() == QLineEdit::Normal;
        switch (c) {
        case EditCommand::Undo:
            return writable && e->isUndoAvailable();
        case EditCommand::Cut:
            return writable && readable && e->hasSelectedText();
        case EditCommand::Copy:
            return readable && e->hasSelectedText();
        case EditCommand::Paste:
            return writable && clipboardHasText();
        case EditCommand::Clear:
            return writable && e->hasSelectedText();
        case EditCommand::SelectAll:
            return !e->text().isEmpty();
        }
        return false;
    };
    edit.run = [e](EditCommand c) { carryOut(e, c); };
    Menus::instance().setStandardEdit(e, std::move(edit));
}

// The same for a text area; pasting goes through the area's own plain-text
// insertion, so its limit and line rules hold.
void bindStandardEditing(QPlainTextEdit* e)
{
    Menus::StandardEdit edit;
    edit.can = [e](EditCommand c) {
        const bool writable = !e->isReadOnly();
        const bool selected = e->textCursor().hasSelection();
        switch (c) {
        case EditCommand::Undo:
            return writable && e->document()->isUndoAvailable();
        case EditCommand::Cut:
        case EditCommand::Clear:
            return writable && selected;
        case EditCommand::Copy:
            return selected;
        case EditCommand::Paste:
            return writable && e->canPaste();
        case EditCommand::SelectAll:
            return !e->document()->isEmpty();
        }
        return false;
    };
    edit.run = [e](EditCommand c) { carryOut(e, c); };
    Menus::instance().setStandardEdit(e, std::move(edit));
}
} // namespace

namespace {
// The length of the common start of a and b; memcmp over runs of units,
// as a key in a long text compares the whole text held before with after.
qsizetype commonStart(QStringView a, QStringView b)
{
    const qsizetype n = qMin(a.size(), b.size());
    constexpr qsizetype run = 64;
    qsizetype i = 0;
    while (i + run <= n && std::memcmp(a.data() + i, b.data() + i, run * sizeof(QChar)) == 0)
        i += run;
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}

qsizetype commonEnd(QStringView a, QStringView b)
{
    const qsizetype n = qMin(a.size(), b.size());
    constexpr qsizetype run = 64;
    qsizetype i = 0;
    while (i + run <= n &&
           std::memcmp(a.data() + a.size() - i - run, b.data() + b.size() - i - run, run * sizeof(QChar)) == 0)
        i += run;
    while (i < n && a[a.size() - 1 - i] == b[b.size() - 1 - i])
        ++i;
    return i;
}

// A line edit's character limit. Qt asks it after every change, whatever made
// it (typing, pasting, dropping, an input method, code), before the change is
// told to anyone. QLineEdit's own maximum length counts UTF-16 units and would
// keep half of a character outside the BMP. What a key, a paste by key or
// menu and an input method put in is held to the limit before it goes in:
// a change the validator cuts afterwards costs the edit its history.
class CharacterLimit : public QValidator
{
public:
    explicit CharacterLimit(QLineEdit* edit) : QValidator(edit), edit(edit), held(edit->text())
    {
        connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) {
            if (text != held)
                budget.recount(text);
            held = text;
        });
        connect(edit, &QLineEdit::cursorPositionChanged, this, [this] { budget.forgetRefusal(); });
        edit->installEventFilter(this);
    }

    mutable CharacterBudget budget;

    // Puts text in place of the selection, held to the limit; nothing goes in
    // when nothing of it fits.
    void insert(const QString& text, bool typed)
    {
        const qsizetype keep = budget.fit(held, selectionStart(), selectionEnd(), text, typed);
        if (keep > 0)
            edit->insert(text.first(keep));
    }

    State validate(QString& input, int& pos) const override
    {
        if (budget.limit <= 0)
            return hold(input);
        // What the edit inserted lies between what it kept of the text before
        // it, at the start and at the end; the caret is at the insertion's end.
        const qsizetype caret = qBound(qsizetype(0), qsizetype(pos), input.size());
        const qsizetype tail = qMin(commonEnd(held, input), input.size() - caret);
        const qsizetype head =
            commonStart(QStringView(held).first(held.size() - tail), QStringView(input).first(input.size() - tail));
        const qsizetype end = input.size() - tail;
        const qsizetype heldEnd = held.size() - tail;
        // With redo at hand the change was an undo or a redo: it puts back a
        // text the edit held.
        if (edit->isRedoAvailable()) {
            budget.changed(held, head, heldEnd, input, end - head);
            return hold(input);
        }
        // Setting a text starts the edit's history afresh; any change the
        // user makes leaves a step to undo.
        if (!edit->isUndoAvailable()) {
            if (budget.rule == TextLimit::Always) {
                input.truncate(Graphemes::fit(input, budget.limit));
                pos = qMin(pos, int(input.size()));
            }
            budget.recount(input);
            return hold(input);
        }
        const QStringView inserted = QStringView(input).sliced(head, end - head);
        const qsizetype keep = head + budget.fit(held, head, heldEnd, inserted);
        if (keep == end) {
            budget.changed(held, head, heldEnd, input, end - head);
            return hold(input);
        }
        const QString kept = input.first(keep) + input.sliced(end);
        // Nothing of the insertion fits: Qt takes the edit back, and the
        // steps to undo stay as they were.
        if (kept == held)
            return Invalid;
        budget.changed(held, head, heldEnd, kept, keep - head);
        input = kept;
        pos = int(keep);
        return hold(input);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched != edit || budget.limit <= 0 || edit->isReadOnly() || refitting)
            return false;
        if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            const bool paste = k->matches(QKeySequence::Paste);
            if (!paste && !typesText(k))
                return false;
            const QString text = paste ? QGuiApplication::clipboard()->text() : k->text();
            if (text.isEmpty() || budget.fit(held, selectionStart(), selectionEnd(), text, !paste) == text.size())
                return false;
            insert(text, !paste);
            return true;
        }
        if (e->type() == QEvent::InputMethod) {
            auto* m = static_cast<QInputMethodEvent*>(e);
            const QString commit = m->commitString();
            if (commit.isEmpty() || (edit->hasSelectedText() && m->replacementLength() != 0))
                return false;
            // The commit replaces the selection, or what it names around the caret.
            const qsizetype from =
                edit->hasSelectedText()
                    ? selectionStart()
                    : qBound(qsizetype(0), qsizetype(edit->cursorPosition()) + m->replacementStart(), held.size());
            const qsizetype to =
                edit->hasSelectedText() ? selectionEnd() : qBound(from, from + m->replacementLength(), held.size());
            const qsizetype keep = budget.fit(held, from, to, commit, true);
            if (keep == commit.size())
                return false;
            QInputMethodEvent fitted(m->preeditString(), m->attributes());
            fitted.setCommitString(commit.first(keep), m->replacementStart(), m->replacementLength());
            refitting = true;
            QCoreApplication::sendEvent(edit, &fitted);
            refitting = false;
            return true;
        }
        return false;
    }

private:
    qsizetype selectionStart() const
    {
        return edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
    }
    qsizetype selectionEnd() const { return edit->hasSelectedText() ? edit->selectionEnd() : edit->cursorPosition(); }
    State hold(const QString& input) const
    {
        held = input;
        return Acceptable;
    }

    QLineEdit* edit;
    // The text as it stood after the last change.
    mutable QString held;
    bool refitting = false;
};
} // namespace

void limitCharacters(QLineEdit* edit, int n, TextLimit rule)
{
    auto* limit = edit->findChild<CharacterLimit*>(QString(), Qt::FindDirectChildrenOnly);
    if (!limit) {
        limit = new CharacterLimit(edit);
        edit->setMaxLength(std::numeric_limits<int>::max());
        edit->setValidator(limit);
    }
    limit->budget.limit = qMax(0, n);
    limit->budget.rule = rule;
    // Setting the text starts the history afresh, so that no undo brings
    // back more than a lower limit allows.
    const int caret = edit->cursorPosition();
    QString text = edit->text();
    if (limit->budget.limit > 0 && rule == TextLimit::Always)
        text.truncate(Graphemes::fit(text, limit->budget.limit));
    edit->setText(text);
    edit->setCursorPosition(qMin(caret, int(text.size())));
    limit->budget.recount(edit->text());
}

namespace {
// Pastes into a line edit, held to its character limit when it has one.
void pasteInto(QLineEdit* edit)
{
    if (auto* limit = edit->findChild<CharacterLimit*>(QString(), Qt::FindDirectChildrenOnly))
        limit->insert(QGuiApplication::clipboard()->text(), false);
    else
        edit->paste();
}
} // namespace

TextField::TextField(QWidget* parent) : QLineEdit(parent)
{
    bindStandardEditing(this);
    setMaxLength(std::numeric_limits<int>::max());
    Fonts::colourEmojiIn(this);
    connect(this, &QLineEdit::textChanged, this, [this] { Event_TextChange(); });
}

void TextField::setLimitText(int n, TextLimit rule)
{
    limit = qMax(0, n);
    limitCharacters(this, limit, rule);
}

bool TextField::event(QEvent* e)
{
    const CaretStops::Settling settling(this, e);
    if (!isReadOnly() && (e->type() == QEvent::ShortcutOverride || e->type() == QEvent::KeyPress)) {
        // Undo and redo are the field's own keys, before any menu's shortcut.
        if (const int step = undoKey(static_cast<QKeyEvent*>(e))) {
            if (e->type() == QEvent::KeyPress)
                step < 0 ? undo() : redo();
            e->accept();
            return true;
        }
    }
    return QLineEdit::event(e);
}

void TextField::keyPressEvent(QKeyEvent* e)
{
    // Backspace after an emoji of several code points takes it whole.
    if (!isReadOnly() && isBackspace(e) && !hasSelectedText()) {
        const int caret = cursorPosition();
        const qsizetype start = emojiStartBefore(text(), caret);
        if (start >= 0) {
            setSelection(caret, int(start) - caret);
            backspace();
            e->accept();
            return;
        }
    }
    if (CaretStops::deleteWhole(this, e))
        return;
    QLineEdit::keyPressEvent(e);
}

void TextField::dropEvent(QDropEvent* e)
{
    // Qt's own drop goes in where its character finder stops under the
    // mouse, which may be inside a character. A field starts no drags (its
    // dragEnabled stays off), so what is dropped comes from elsewhere.
    const QString dropped = e->mimeData()->text();
    if (dropped.isNull() || isReadOnly()) {
        QLineEdit::dropEvent(e);
        return;
    }
    setCursorPosition(CaretStops::nearestStop(this, cursorPositionAt(e->position().toPoint())));
    e->acceptProposedAction();
    insert(dropped);
    // The caret shown under the mouse during the drag goes with it, as after
    // Qt's own drop.
    QDragLeaveEvent left;
    QLineEdit::dragLeaveEvent(&left);
}

void TextField::setBackgroundColor(const QColor& c)
{
    QPalette p = palette();
    p.setColor(QPalette::Base, c);
    setPalette(p);
}

void TextField::Event_TextChange()
{
    if (TextChange)
        run([&] { TextChange(*this); });
}

// ---------------------------------------------------------------- TextArea

namespace {
// The room between an area's frame and its text, on every side.
constexpr int kTextMargin = 2;

// One-line areas take every line break of the program's one rule as a blank.
using LineBreaks::asOneLine;
using LineBreaks::isLineBreak;

// A multi-line area less than this many lines of its font tall places its
// lines itself (see fitLines); a taller one keeps the view's own placement.
constexpr int kFewLines = 6;

// The rows one line of a font takes in the view, which stacks its lines at
// whole pixels.
int linePitch(const QFont& font)
{
    QTextLayout layout(QStringLiteral("Xg"), font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLeadingIncluded(true);
    layout.endLayout();
    return qCeil(line.height()) + (line.leading() < 0 ? qCeil(line.leading()) : 0);
}

// The rows a view of whole lines has under its lines: the view counts a line
// at its bottom as shown only when a row is left under it, and a glyph's ink
// may reach a row past its line.
constexpr int kViewSlack = 2;
} // namespace

TextArea::TextArea(QWidget* parent) : QPlainTextEdit(parent)
{
    setDocument(Fonts::newPlainDocument(this));
    bindStandardEditing(this);
    setTabChangesFocus(true);
    document()->setDocumentMargin(kTextMargin);
    // The view scrolls by whole lines: a one-line area that scrolled would show
    // nothing at all, so it never does, whatever asked for it. A pin on the
    // bar's value does not hold: the view picks its first line itself and sets
    // the bar to match, not always through valueChanged. The pin is on the
    // range: with none, the first line the view can show is the first.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
        if (!multi && max != 0)
            verticalScrollBar()->setRange(0, 0);
        // A small area scrolls as far as its last lines fill its view: the
        // view reckons the range from its height, which the lines it showed
        // last set (see fitLines).
        const int last = qMax(0, document()->lineCount() - shownLines);
        if (multi && fewLines && shownLines > 0 && max != last)
            verticalScrollBar()->setRange(0, last);
    });
    // A small area's view is as tall as the lines it shows, which a change of
    // the text can make taller or shorter.
    connect(document(), &QTextDocument::contentsChanged, this, [this] {
        if (multi && fewLines)
            fitLines();
    });
    // A one-line area's line is placed by its height as laid out, which the
    // text sets: a glyph of a fallback font makes it taller.
    connect(document(), &QTextDocument::contentsChanged, this, [this] {
        if (!multi)
            fitOneLine();
    });
    // The caret in text of both directions carries a mark beside it, outside
    // what the view repaints when the caret moves: a small area is drawn
    // whole.
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        if (multi && fewLines)
            viewport()->update();
    });
    // The view scrolls to the caret by itself, setting the scroll bar with
    // its signals blocked, and tells of it here.
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect&, int dy) {
        if (multi && fewLines && !settling && (dy != 0 || verticalScrollBar()->value() != placedTop))
            settleScroll();
    });
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { reachLineEnd(); });
    connect(document(), &QTextDocument::contentsChanged, this, [this] { reachLineEnd(); });
    // Wrapped text never needs scrolling sideways, but the view reckons a
    // line a few pixels wider than its ink, which would shift the text left
    // by those pixels in a box whose text meets its sides.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (multi && fewLines && lineWrapMode() != QPlainTextEdit::NoWrap && value != 0)
            horizontalScrollBar()->setValue(0);
    });
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!trimming)
            Event_TextChange();
    });
    connect(this, &QPlainTextEdit::selectionChanged, this, [this] { Event_SelChange(); });
    connect(document(), &QTextDocument::contentsChange, this,
            [this](int position, int removed, int added) { enforceLimit(position, removed, added); });
    // A key refused at the limit is continued only by keys at the same place.
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] { budget.forgetRefusal(); });
    // After the limit: the emoji are found in the text that stays.
    Fonts::colourEmojiIn(document());
}

void TextArea::setText(const QString& text)
{
    // setPlainText never interprets markup; the limit applies through contentsChange.
    storing = budget.rule == TextLimit::Typing;
    setPlainText(withoutRefused(multi ? text : asOneLine(text)));
    storing = false;
}

void TextArea::setRefusesBlanks(bool on)
{
    noBlanks = on;
    if (on && withoutRefused(Text()) != Text())
        setText(Text());
}

QString TextArea::withoutRefused(const QString& text) const
{
    if (!noBlanks)
        return text;
    QString kept = text;
    kept.removeIf([](QChar c) { return c.isSpace(); });
    return kept;
}

void TextArea::setMultiline(bool on)
{
    multi = on;
    if (!on) {
        fewLines = false;
        shownLines = 0;
        placeAgain(); // without the rows its lines needed
    }
    setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    if (!on)
        setScrollBars(false, false);
    fitOneLine();
}

void TextArea::fitOneLine()
{
    if (multi) {
        if (grownTo > 0) {
            setMinimumHeight(0);
            grownTo = 0;
        }
        fitLines();
        return;
    }
    // A line that does not fit its viewport whole, margins included, can be
    // scrolled out of sight, so the margins give way to the line: fonts differ
    // by several pixels in height at the same size (Noto's line is a fifth
    // taller than DejaVu's). What is left is split above and below, and a line
    // that fits no margin at all has the box grow by what it lacks.
    // The line is the one laid out: a glyph of a fallback font (Chinese, Thai,
    // Korean when the font is DejaVu Sans) gives it that font's taller line
    // and a larger ascent. Its baseline stays where the font's own line puts
    // it, so the letters do not move as such a glyph comes and goes, and the
    // view is as tall as the line, so that nothing below the baseline is cut;
    // where the box is too short for that, the line moves as far as it must.
    const QFontMetricsF metrics(font());
    qreal ascent = metrics.ascent();
    qreal lineHeight = metrics.lineSpacing();
    const QTextBlock block = document()->firstBlock();
    blockBoundingRect(block); // lays the block out
    if (const QTextLayout* layout = block.layout(); layout && layout->lineCount() > 0) {
        ascent = layout->lineAt(0).ascent();
        lineHeight = qMax(lineHeight, layout->lineAt(0).height());
    }
    const int line = qCeil(lineHeight);
    const int needed = line + 2 * frameWidth();
    if (needed > height()) {
        grownTo = needed;
        setMinimumHeight(needed); // resizes, and this runs again
        return;
    }
    if (grownTo > needed) {
        grownTo = needed;
        setMinimumHeight(needed);
    }
    const int inside = height() - 2 * frameWidth();
    const int fontLine = qCeil(metrics.lineSpacing());
    const int fontTop = qMax(0, inside - fontLine) / 2;
    const int top = qBound(0, qRound(fontTop + metrics.ascent() - ascent), inside - line);
    // The bands around the viewport are the area's own: they get the text's
    // background, not the window's.
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    // The room is the viewport's margins, not the document's: the document's
    // scrolls away with a line scrolled sideways, and it is one for all four
    // sides. The left and right keep theirs whatever the font.
    document()->setDocumentMargin(0);
    const QMargins margins(kTextMargin, top, kTextMargin, inside - line - top);
    if (viewportMargins() != margins)
        setViewportMargins(margins);
    reachLineEnd();
}

void TextArea::reachLineEnd()
{
    if (multi)
        return;
    // The view scrolls sideways as far as the document is wide, which is the
    // text's width: the caret after the last letter lies just past it, out of
    // sight. The reach is to the caret's far edge, with a pixel for rounding.
    const QTextBlock block = document()->lastBlock();
    const QTextLayout* layout = block.layout();
    qreal end = document()->documentLayout()->documentSize().width();
    if (layout && layout->lineCount() > 0)
        end = qMax(end, layout->lineAt(layout->lineCount() - 1).cursorToX(block.length() - 1));
    const int reach = qMax(0, qCeil(end) + cursorWidth() + 1 - viewport()->width());
    if (horizontalScrollBar()->maximum() != reach)
        horizontalScrollBar()->setRange(0, reach);
}

void TextArea::fitLines()
{
    // Each pass may move the view (its top line, its margins, the box), and
    // each move asks for a fit again; the placement is where a pass moves
    // nothing. The passes are bounded, whatever the view does.
    if (fitting) {
        refit = true;
        return;
    }
    fitting = true;
    for (int pass = 0; pass < 4; ++pass) {
        refit = false;
        placeLines();
        if (!refit)
            break;
    }
    fitting = false;
}

void TextArea::placeLines()
{
    // The view scrolls by whole lines and shows the caret's line whole, but
    // it fills a box that is not a whole number of lines tall from the top:
    // with the caret on the last line of a longer text, the line can end up
    // alone at the top, under a sliver of the one before, over an empty band
    // nearly a line tall. And lines differ in height: one that holds a glyph
    // of another font (Chinese, an emoji) is as tall as that font's line,
    // taller than the area's own. So a box only a few lines of its font tall
    // gets a view exactly as tall as the lines it shows, as laid out, at the
    // bottom of the box: the document's own margins, which the view shows
    // above the first line only, give way to fixed ones beside and above the
    // view, and the rows left over go above. The view's height follows its
    // top line, and the range of the scroll bar ends where the last lines
    // fill the view.
    KWindow* window = ownerWindow();
    const int frames = 2 * frameWidth();
    const int laidOut = window ? window->layoutBoxOf(this).height() : height();
    const LinesFit fitHere = fitFor(laidOut - frames, verticalScrollBar()->value());
    fewLines = fitHere.lines > 0;
    if (!fewLines) {
        shownLines = 0;
        if (document()->documentMargin() != kTextMargin)
            document()->setDocumentMargin(kTextMargin);
        if (viewportMargins() != QMargins())
            setViewportMargins(QMargins());
        if (window && height() != laidOut)
            placeAgain();
        return;
    }
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    if (document()->documentMargin() != 0) {
        document()->setDocumentMargin(0);
        refit = true;
        return;
    }

    // The top line is the view's. While the caret leads (in an area that is
    // typed in, the caret moved since the user last scrolled), its line is
    // among the lines shown: the view shows it in a view still as tall as
    // other lines needed, and a new font or width moves it. A line that went
    // below the lines shown goes to the bottom, one above them to the top.
    QScrollBar* bar = verticalScrollBar();
    int top = bar->value();
    const LinesFit& fit = fitHere;
    if (caretLed && !isReadOnly()) {
        const int caret = caretLine();
        if (caret >= top + fit.lines)
            top = caret - fit.lines + 1;
        else if (caret < top)
            top = caret;
    }
    const int last = qMax(0, document()->lineCount() - fit.lines);
    top = qBound(0, top, last);
    shownLines = fit.lines;
    placedTop = top;
    if (bar->maximum() != last)
        bar->setRange(0, last);
    if (bar->value() != top) {
        bar->setValue(top);
        refit = true;
        return;
    }
    // The box is the layout's and what the lines need beyond it, asked from
    // the window, which keeps only the layout's.
    if (window && height() != laidOut + fit.grow) {
        placeAgain();
        refit = true;
        return;
    }
    // A box placed beyond its bounds shows over its neighbours' places: the
    // lines being typed are what must be seen.
    if (fit.grow > 0 && parentWidget() && parentWidget()->children().constLast() != this)
        raise();
    const QMargins margins(kTextMargin, qMax(0, height() - frames - fit.view), kTextMargin, 0);
    if (viewportMargins() != margins) {
        setViewportMargins(margins);
        refit = true;
    }
}

TextArea::LinesFit TextArea::fitFor(int inside, int topLine) const
{
    LinesFit fit;
    const int pitch = linePitch(font());
    if (!multi || pitch <= 0 || inside >= kFewLines * pitch)
        return fit;
    // The box is made for the lines of its font that fit it, and one more
    // that lacks less than a third of itself.
    int lines = 1;
    while (3 * ((lines + 1) * pitch + kViewSlack - inside) < pitch)
        ++lines;
    QList<int> bottoms = lineBottoms(topLine, lines);
    while (bottoms.size() < lines)
        bottoms << (bottoms.isEmpty() ? 0 : bottoms.constLast()) + pitch; // under the end of a short text
    // An area that is typed in grows for lines taller than its font's, up to
    // twice its height, so that the lines being typed stay in sight; one
    // that is only read (a transcript) keeps the layout's box, never over its
    // neighbours' places, and shows the lines that fit it.
    const bool grows = !isReadOnly() && ownerWindow();
    const int most = grows ? 2 * inside : inside;
    // Scrolled into a block, the view draws its top line up to a row down
    // (see paintEvent).
    const qreal drop = topLineDrop(topLine);
    const auto viewFor = [&](int n) { return qCeil(drop + bottoms.at(n - 1) - 0.01) + kViewSlack; };
    while (lines > 1 && viewFor(lines) > most)
        --lines;
    const int view = viewFor(lines);
    fit.lines = lines;
    fit.view = grows ? view : qMin(view, inside);
    // A row is kept above the view: a line whose ink reaches its top does
    // not meet the frame.
    fit.grow = grows ? qMax(0, view + 1 - inside) : 0;
    return fit;
}

QList<int> TextArea::lineBottoms(int first, int count) const
{
    // A line starts where the one before it ends as laid out, the first of a
    // block where the block before it ends; its ink reaches as far down as
    // its own height, which can be further than where the next starts (a
    // font whose leading is negative).
    QList<int> bottoms;
    QTextBlock block = document()->findBlockByLineNumber(qMax(0, first));
    int line = qMax(0, first - block.firstLineNumber());
    qreal blockTop = 0;
    qreal firstTop = -1;
    int reach = 0;
    for (; block.isValid() && bottoms.size() < count; block = block.next(), line = 0) {
        if (!block.isVisible())
            continue;
        const qreal height = blockBoundingRect(block).height(); // lays the block out
        const QTextLayout* layout = block.layout();
        const int lines = layout ? layout->lineCount() : 0;
        for (; line < lines && bottoms.size() < count; ++line) {
            const QTextLine l = layout->lineAt(line);
            if (firstTop < 0)
                firstTop = blockTop + l.y();
            reach = qMax(reach, qCeil(blockTop + l.y() - firstTop + l.height() - 0.01));
            bottoms << reach;
        }
        blockTop += height;
    }
    return bottoms;
}

qreal TextArea::topLineDrop(int line) const
{
    // The view puts the top of the block it starts in where the line above
    // its top line ends before rounding, not where the next one starts.
    const QTextBlock block = document()->findBlockByLineNumber(qMax(0, line));
    const int in = line - block.firstLineNumber();
    if (!block.isValid() || in <= 0)
        return 0;
    blockBoundingRect(block); // lays the block out
    const QTextLayout* layout = block.layout();
    if (!layout || in >= layout->lineCount())
        return 0;
    return qMax(qreal(0), layout->lineAt(in).y() - layout->lineAt(in - 1).naturalTextRect().bottom());
}

int TextArea::caretLine() const
{
    const QTextCursor c = textCursor();
    const QTextBlock block = c.block();
    const QTextLayout* layout = block.layout();
    int inBlock = 0;
    if (layout && layout->lineCount() > 0) {
        const QTextLine line = layout->lineForTextPosition(c.positionInBlock());
        if (line.isValid())
            inBlock = line.lineNumber();
    }
    return block.firstLineNumber() + inBlock;
}

int TextArea::rowsBeyondLayout(const QSize& laidOut)
{
    return fitFor(laidOut.height() - 2 * frameWidth(), verticalScrollBar()->value()).grow;
}

void TextArea::scrollContentsBy(int dx, int dy)
{
    if (!multi || !fewLines) {
        QPlainTextEdit::scrollContentsBy(dx, dy);
        // The pixels moved carry the focus ring along: drawn anew in place.
        if (isReadOnly() && hasFocus())
            viewport()->update();
        return;
    }
    // The view scrolls by moving its pixels by whole rows, keeps the fraction
    // of a row it did not move for later, and draws only what came into
    // sight: a picture a row off from the one a full repaint draws, with
    // what the painting over the rows above and below the lines (see
    // paintEvent) cleared left in place. A small area takes its new top line
    // without moving pixels, and is drawn whole.
    // Here through the scroll bar only: the view's own scroll to the caret
    // sets the bar with its signals blocked (see settleScroll). A scroll that
    // is not the area's own placing, the user's or another's code's, leaves
    // the view where it was put.
    if (!fitting && !settling)
        caretLed = false;
    const bool updates = viewport()->updatesEnabled();
    viewport()->setUpdatesEnabled(false);
    QPlainTextEdit::scrollContentsBy(dx, dy);
    viewport()->setUpdatesEnabled(updates);
    viewport()->update();
    if (!settling)
        fitLines();
}

void TextArea::settleScroll()
{
    // The view scrolled to the caret by moving its pixels, and keeps a
    // fraction of a row as an offset of everything it draws from then on.
    // Taking the top line again through the scroll bar, one line away and
    // back, drops the fraction (see scrollContentsBy).
    QScrollBar* bar = verticalScrollBar();
    const int value = bar->value();
    const int other = value < bar->maximum() ? value + 1 : value - 1;
    if (other >= bar->minimum() && other != value) {
        settling = true;
        bar->setValue(other);
        bar->setValue(value);
        settling = false;
    }
    viewport()->update();
    fitLines();
}

void TextArea::paintEvent(QPaintEvent* e)
{
    QPlainTextEdit::paintEvent(e);
    paintFocusRing();
    if (!multi || !fewLines)
        return;
    // Scrolled into a block, the view places its top line by the previous
    // line's height before rounding, which can put the line a row down, and
    // draws the bottom of the previous line in the row above it: a sliver of
    // a line that is not shown. And the rows the view has under the lines it
    // shows (see kViewSlack) would show the top of the next line. Both get
    // the background.
    const QTextBlock top = firstVisibleBlock();
    const int first = verticalScrollBar()->value();
    const int topLine = first - top.firstLineNumber();
    const QTextLayout* layout = top.layout();
    if (!layout || topLine < 0 || topLine >= layout->lineCount())
        return;
    const qreal lineTop = blockBoundingGeometry(top).translated(contentOffset()).top() + layout->lineAt(topLine).y();
    const QList<int> bottoms = lineBottoms(first, shownLines);
    const int rows = bottoms.isEmpty() ? 0 : bottoms.constLast();
    const QBrush background = viewport()->palette().brush(viewport()->backgroundRole());
    QPainter p(viewport());
    const int above = qRound(lineTop);
    if (above > 0)
        p.fillRect(QRect(0, 0, viewport()->width(), above), background);
    const int below = qRound(lineTop + rows) + 1;
    if (below < viewport()->height())
        p.fillRect(QRect(0, below, viewport()->width(), viewport()->height() - below), background);
}

void TextArea::paintFocusRing()
{
    // Two pixels inside the edge, as the list boxes draw theirs, while a
    // read-only area holds the keyboard; an editable one shows its caret.
    if (!isReadOnly() || !hasFocus())
        return;
    QPainter p(viewport());
    const QRect ring = viewport()->rect().adjusted(0, 0, -1, -1);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(palette().color(QPalette::Active, QPalette::Highlight), 1));
    p.drawRect(ring);
    p.drawRect(ring.adjusted(1, 1, -1, -1));
}

void TextArea::resizeEvent(QResizeEvent* e)
{
    if (e->oldSize().width() != e->size().width()) {
        // A new width: the view clears every block's layout, and lays out
        // the blocks of its last page to set its scroll range; a block of
        // the last page takes at least a pixel's height.
        const TextBlocks::WidthChange change(document(), viewport()->height() + 2);
        QPlainTextEdit::resizeEvent(e);
    } else {
        QPlainTextEdit::resizeEvent(e);
    }
    if (!multi)
        fitOneLine();
    else
        fitLines();
}

void TextArea::changeEvent(QEvent* e)
{
    QPlainTextEdit::changeEvent(e);
    if (!multi && (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange))
        fitOneLine();
    if (multi && (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange))
        fitLines();
}

void TextArea::setBorder(bool on)
{
    setFrameShape(on ? QFrame::StyledPanel : QFrame::NoFrame);
}

void TextArea::setScrollBars(bool vertical, bool horizontal)
{
    setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void TextArea::setBackgroundColor(const QColor& c)
{
    QPalette p = palette();
    p.setColor(QPalette::Base, c);
    setPalette(p);
}

void TextArea::setTextColor(const QColor& c)
{
    QPalette p = palette();
    p.setColor(QPalette::Text, c);
    setPalette(p);
}

void TextArea::setLimitText(int n, TextLimit rule)
{
    limit = qMax(0, n);
    budget.limit = limit;
    budget.rule = rule;
    span.clear();
    spanStart = -1;
    if (limit <= 0)
        return;
    const QString text = Text();
    const qsizetype keep = rule == TextLimit::Always ? Graphemes::fit(text, limit) : text.size();
    if (keep < text.size()) {
        QTextCursor c(document());
        c.setPosition(int(keep));
        c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        trimming = true;
        c.removeSelectedText();
        trimming = false;
    }
    // No undo brings back more than the limit allows.
    document()->clearUndoRedoStacks();
    if (keep < text.size())
        Event_TextChange();
    budget.recount(QStringView(text).first(keep));
}

int TextArea::textLength() const
{
    return qMax(0, document()->characterCount() - 1);
}

int TextArea::SelStart() const
{
    return textCursor().selectionStart();
}

int TextArea::SelLength() const
{
    QTextCursor c = textCursor();
    return c.selectionEnd() - c.selectionStart();
}

void TextArea::setSelStart(int pos)
{
    setSelection(pos, 0);
}

void TextArea::setSelLength(int len)
{
    setSelection(SelStart(), len);
}

void TextArea::setSelection(int start, int length)
{
    const int n = textLength();
    start = qBound(0, start, n);
    const int end = qBound(start, start + qMax(0, length), n);
    QTextCursor c = textCursor();
    c.setPosition(start);
    c.setPosition(end, QTextCursor::KeepAnchor);
    setTextCursor(c);
}

QString TextArea::SelText() const
{
    QString s = textCursor().selectedText();
    s.replace(QChar::ParagraphSeparator, QLatin1Char('\n')).replace(QChar::LineSeparator, QLatin1Char('\n'));
    return s;
}

void TextArea::insertText(const QString& text, const QTextCharFormat& format)
{
    // A paste is a step to undo of its own: the document joins an insertion
    // to the one before it while it is modified, as it does typed letters.
    document()->setModified(false);
    insertAtCaret(fitToLimit(withoutRefused(multi ? text : asOneLine(text))), format);
    document()->setModified(false);
}

void TextArea::insertAtCaret(const QString& text, const QTextCharFormat& format)
{
    QTextCursor c = textCursor();
    if (styled)
        c.insertText(text, format);
    else
        c.insertText(text);
    setTextCursor(c);
}

void TextArea::appendText(const QString& text, const QTextCharFormat& format)
{
    QTextCursor c(document());
    c.movePosition(QTextCursor::End);
    const QString t = multi ? text : asOneLine(text);
    if (styled)
        c.insertText(t, format);
    else
        c.insertText(t, QTextCharFormat());
}

void TextArea::Event_TextChange()
{
    if (TextChange)
        run([&] { TextChange(*this); });
}

void TextArea::Event_SelChange()
{
    if (SelChange)
        run([&] { SelChange(*this); });
}

void TextArea::keyPressEvent(QKeyEvent* e)
{
    if (!multi && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        // Not text in a one-line area: let the window's default button have it.
        e->ignore();
        return;
    }
    // A separator typed (a compose sequence, a layout's own key) is a blank
    // too. CR and LF come only with keys that type nothing (Return is above,
    // Ctrl+M and Ctrl+J are not typing), so they are left to the view. A
    // read-only area takes no typing at all: the view refuses it.
    const auto typedBreak = [](QChar c) { return isLineBreak(c) && c != QLatin1Char('\n') && c != QLatin1Char('\r'); };
    if (!multi && !isReadOnly() && std::any_of(e->text().cbegin(), e->text().cend(), typedBreak)) {
        insertText(e->text());
        ensureCursorVisible();
        e->accept();
        return;
    }
    if (CaretStops::deleteWhole(this, e))
        return;
    // Backspace after an emoji of several code points takes it whole, as one
    // step to undo (see emojiStartBefore).
    QTextCursor c = textCursor();
    if (!isReadOnly() && isBackspace(e) && !c.hasSelection()) {
        const QTextBlock block = c.block();
        const qsizetype start = emojiStartBefore(block.text(), c.positionInBlock());
        if (start >= 0) {
            c.setPosition(block.position() + int(start), QTextCursor::KeepAnchor);
            c.removeSelectedText();
            setTextCursor(c);
            ensureCursorVisible();
            e->accept();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(e);
}

void TextArea::inputMethodEvent(QInputMethodEvent* e)
{
    // The view would take a commit into a read-only area that can be selected.
    if (isReadOnly()) {
        e->ignore();
        return;
    }
    if (multi || !std::any_of(e->commitString().cbegin(), e->commitString().cend(), isLineBreak)) {
        QPlainTextEdit::inputMethodEvent(e);
        return;
    }
    QInputMethodEvent line(e->preeditString(), e->attributes());
    line.setCommitString(asOneLine(e->commitString()), e->replacementStart(), e->replacementLength());
    QPlainTextEdit::inputMethodEvent(&line);
}

void TextArea::setRTFText(const QString& rtf)
{
    setText(QString());
    QTextCursor c(document());
    // A one-line area takes the text's line breaks as blanks, as for plain text.
    if (multi) {
        Rtf::insert(rtf, c, styled);
    } else {
        c.insertText(asOneLine(Rtf::toPlainText(rtf)));
    }
}

void TextArea::contextMenuEvent(QContextMenuEvent* e)
{
    auto* w = qobject_cast<KWindow*>(window());
    if (w && w->runContextualMenu(e->globalPos()))
        return;
    QPlainTextEdit::contextMenuEvent(e);
}

int TextArea::CharPosAtXY(int x, int y) const
{
    // Control coordinates to viewport coordinates (past the frame); the block
    // geometry below already accounts for the scrolling.
    const QPointF p = viewport()->mapFrom(this, QPoint(x, y));
    QTextBlock block = cursorForPosition(p.toPoint()).block();
    if (!block.isValid())
        return textLength();
    const QPointF offset = contentOffset();
    const QRectF box = blockBoundingGeometry(block).translated(offset);
    // The point names the last block only when it is below every other one.
    if (p.y() >= box.bottom() && !block.next().isValid())
        return textLength();
    const QTextLayout* layout = block.layout();
    if (!layout || layout->lineCount() == 0)
        return qBound(0, block.position(), textLength());
    const qreal inBlockY = p.y() - box.top();
    QTextLine line = layout->lineAt(0);
    for (int i = 1; i < layout->lineCount() && inBlockY >= line.y() + line.height(); ++i)
        line = layout->lineAt(i);
    // Within a line's text the character whose box holds the point; beside it,
    // the nearest gap between characters.
    const qreal inBlockX = p.x() - offset.x() - layout->position().x();
    const bool onText = inBlockX >= line.x() && inBlockX < line.x() + line.naturalTextWidth();
    const int pos = block.position() + line.xToCursor(inBlockX, onText ? QTextLine::CursorOnCharacter
                                                                       : QTextLine::CursorBetweenCharacters);
    return qBound(0, pos, textLength());
}

bool TextArea::canInsertFromMimeData(const QMimeData* source) const
{
    // Dropped files are for the window (DropObject), not text for the area.
    if (source->hasUrls()) {
        for (const QUrl& u : source->urls())
            if (u.isLocalFile())
                return false;
    }
    return source->hasText();
}

void TextArea::insertFromMimeData(const QMimeData* source)
{
    // Pasted and dropped content arrives as plain text only.
    if (!canInsertFromMimeData(source))
        return;
    // A drop goes in where the view put the caret, which may be inside a
    // character.
    CaretStops::settleForInsertion(this);
    insertText(source->text());
}

QMimeData* TextArea::createMimeDataFromSelection() const
{
    auto* m = new QMimeData;
    m->setText(SelText());
    return m;
}

bool TextArea::viewportEvent(QEvent* e)
{
    // Clicks and drags reach the view through its viewport.
    const CaretStops::Settling settling(this, e);
    return QPlainTextEdit::viewportEvent(e);
}

bool TextArea::event(QEvent* e)
{
    const CaretStops::Settling settling(this, e);
    // A read-only area (a transcript) has no caret to show that it holds the
    // keyboard: it draws a ring instead (see paintEvent).
    if (isReadOnly() && (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut))
        viewport()->update();
    // A small area's view follows the caret the user moves or types with,
    // until it is scrolled otherwise (see scrollContentsBy); not a caret that
    // text added by code pushes along.
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::InputMethod)
        caretLed = true;
    const bool editable = !isReadOnly();
    if (editable && (e->type() == QEvent::ShortcutOverride || e->type() == QEvent::KeyPress)) {
        // Undo and redo are the area's own keys, before any menu's shortcut.
        auto* k = static_cast<QKeyEvent*>(e);
        if (const int step = undoKey(k)) {
            if (e->type() == QEvent::KeyPress)
                step < 0 ? undo() : redo();
            e->accept();
            return true;
        }
    }
    // A refused blank typed goes nowhere; what else the key types (an input
    // method's commit) goes in as if typed without it.
    if (noBlanks && editable && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        const QString typed = typesText(k) ? k->text() : QString();
        if (typed != withoutRefused(typed)) {
            const QString kept = fitToLimit(withoutRefused(typed), true);
            if (!kept.isEmpty()) {
                insertAtCaret(kept);
                ensureCursorVisible();
            }
            k->accept();
            return true;
        }
    } else if (noBlanks && editable && e->type() == QEvent::InputMethod) {
        auto* m = static_cast<QInputMethodEvent*>(e);
        if (m->commitString() != withoutRefused(m->commitString())) {
            QInputMethodEvent kept(m->preeditString(), m->attributes());
            kept.setCommitString(withoutRefused(m->commitString()), m->replacementStart(), m->replacementLength());
            const bool done = event(&kept);
            m->setAccepted(kept.isAccepted());
            return done;
        }
    }
    // What goes in is held to the limit before it goes in, so that the edit
    // stays one step to undo and nothing is cut afterwards.
    if (limit > 0 && editable && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        QString typed;
        const Qt::KeyboardModifiers m = k->modifiers() & ~Qt::KeypadModifier;
        if (typesText(k))
            typed = multi ? k->text() : asOneLine(k->text());
        else if (k->key() == Qt::Key_Tab && m == Qt::NoModifier && !tabChangesFocus())
            typed = QStringLiteral("\t");
        else if (multi && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && !(m & ~Qt::ShiftModifier))
            typed = QChar(m ? QChar::LineSeparator : QChar::ParagraphSeparator);
        if (!typed.isEmpty()) {
            const QString kept = fitToLimit(typed, true);
            if (kept.size() < typed.size()) {
                if (!kept.isEmpty()) {
                    insertAtCaret(kept);
                    ensureCursorVisible();
                }
                k->accept();
                return true;
            }
        }
    } else if (limit > 0 && editable && e->type() == QEvent::InputMethod) {
        auto* m = static_cast<QInputMethodEvent*>(e);
        // A one-line area takes the commit's line breaks as blanks (CR LF as
        // one): the commit held to the limit is the converted one.
        const QString commit = multi ? m->commitString() : asOneLine(m->commitString());
        const QTextCursor c = textCursor();
        // The commit replaces the selection, or what it names around the caret.
        if (!commit.isEmpty() && (!c.hasSelection() || m->replacementLength() == 0)) {
            const int from = qBound(0, c.position() + m->replacementStart(), textLength());
            const int to = qBound(from, from + m->replacementLength(), textLength());
            int start = 0;
            const int first = c.hasSelection() ? c.selectionStart() : from;
            const int last = c.hasSelection() ? c.selectionEnd() : to;
            const QString text = blocksText(first, last, start);
            const qsizetype keep = budget.fit(text, first - start, last - start, commit, true);
            if (keep < commit.size()) {
                QInputMethodEvent fitted(m->preeditString(), m->attributes());
                fitted.setCommitString(commit.first(keep), m->replacementStart(), m->replacementLength());
                const bool done = QPlainTextEdit::event(&fitted);
                m->setAccepted(fitted.isAccepted());
                return done;
            }
        }
    }
    return QPlainTextEdit::event(e);
}

QString TextArea::blocksText(int from, int to, int& start) const
{
    const QTextBlock first = document()->findBlock(from);
    const QTextBlock last = document()->findBlock(to);
    QTextCursor c(document());
    start = first.position();
    c.setPosition(start);
    c.setPosition(last.position() + qMax(0, last.length() - 1), QTextCursor::KeepAnchor);
    return c.selectedText();
}

QString TextArea::fitToLimit(const QString& inserted, bool typed)
{
    if (limit <= 0 || inserted.isEmpty())
        return inserted;
    const QTextCursor c = textCursor();
    int start = 0;
    const QString text = blocksText(c.selectionStart(), c.selectionEnd(), start);
    return inserted.first(budget.fit(text, c.selectionStart() - start, c.selectionEnd() - start, inserted, typed));
}

void TextArea::enforceLimit(int position, int removed, int added)
{
    if (limit <= 0 || trimming)
        return;
    budget.forgetRefusal();
    const qsizetype before = budget.count();
    // A change inside the blocks of the last one is counted from them and
    // the same blocks now; any other, from the whole text.
    bool counted = false;
    const int length = textLength();
    if (spanStart >= 0 && position >= spanStart && position + removed <= spanStart + span.size()) {
        const int end = spanStart + int(span.size()) - removed + added;
        const qsizetype from = position - spanStart;
        if (end <= length && position + added <= end) {
            QTextCursor c(document());
            c.setPosition(spanStart);
            c.setPosition(end, QTextCursor::KeepAnchor);
            const QString now = c.selectedText();
            if (QStringView(now).first(from) == QStringView(span).first(from) &&
                QStringView(now).sliced(from + added) == QStringView(span).sliced(from + removed)) {
                budget.changed(span, from, from + removed, now, added);
                counted = true;
            }
        }
    }
    if (!counted)
        budget.recount(Text());
    const qsizetype most = budget.rule == TextLimit::Always ? limit : qMax(qsizetype(limit), before);
    // With redo at hand the change was an undo or a redo, which puts back a
    // text the area held; text set by code under a typing limit is kept whole.
    if (added > 0 && !storing && !document()->isRedoAvailable() && budget.count() > most) {
        // What the user types or pastes is held to the limit before it goes
        // in; text from code loses the tail of what was inserted.
        const QString text = Text();
        const qsizetype end = qMin(qsizetype(position) + added, text.size());
        const qsizetype keep = Graphemes::fitInsertion(text, position, end, most);
        if (keep < end) {
            QTextCursor c(document());
            c.setPosition(int(keep));
            c.setPosition(int(end), QTextCursor::KeepAnchor);
            trimming = true;
            c.removeSelectedText();
            trimming = false;
            budget.recount(Text());
        }
    }
    spanStart = -1;
    span = blocksText(qMin(position + added, textLength()), qMin(position + added, textLength()), spanStart);
}

// ---------------------------------------------------------------- ComboBox

ComboBox::ComboBox(QWidget* parent) : QComboBox(parent)
{
    // Editable first, for what the style asks of an editable box's list.
    setEditable(true);
    setLineEdit(new TextField(this));
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    setMaxVisibleItems(20);
    connect(this, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i != lastIndex) {
            lastIndex = i;
            Event_Change();
        }
    });
    connect(this, &QComboBox::editTextChanged, this, [this] { Event_TextChanged(); });
}

void ComboBox::AddRow(const QString& text, const QVariant& tag)
{
    // Adding a row never selects it (Qt would select the first row added).
    const QString before = currentText();
    const int index = currentIndex();
    {
        QSignalBlocker block(this);
        addItem(text, tag);
        if (index < 0 && currentIndex() >= 0) {
            setCurrentIndex(-1);
            setEditText(before);
        }
    }
}

void ComboBox::RemoveRow(int row)
{
    if (row < 0 || row >= count())
        return;
    const QString before = currentText();
    const bool wasCurrent = row == currentIndex();
    {
        QSignalBlocker block(this);
        removeItem(row);
        if (wasCurrent) {
            setCurrentIndex(-1);
            setEditText(before);
        }
    }
    if (currentIndex() != lastIndex) {
        lastIndex = currentIndex();
        Event_Change();
    }
}

void ComboBox::DeleteAllRows()
{
    const QString before = currentText();
    {
        QSignalBlocker block(this);
        clear();
        setEditText(before);
    }
    if (lastIndex != -1) {
        lastIndex = -1;
        Event_Change();
    }
}

void ComboBox::setListIndex(int row)
{
    if (row < -1 || row >= count())
        return;
    if (row == currentIndex() && row >= 0) {
        // Choosing the selected row again still puts its text back.
        setEditText(itemText(row));
        return;
    }
    setCurrentIndex(row);
}

void ComboBox::Event_Change()
{
    if (Change)
        run([&] { Change(*this); });
}

void ComboBox::Event_TextChanged()
{
    if (TextChanged)
        run([&] { TextChanged(*this); });
}

// ---------------------------------------------------------------- PopupMenu

PopupMenu::PopupMenu(QWidget* parent) : QComboBox(parent)
{
    connect(this, &QComboBox::currentIndexChanged, this, [this] { Event_Change(); });
}

void PopupMenu::AddRow(const QString& text, const QVariant& tag)
{
    if (text == QLatin1String("-")) {
        insertSeparator(count());
        return;
    }
    addItem(text, tag);
}

void PopupMenu::Event_Change()
{
    if (Change)
        run([&] { Change(*this); });
}

// ---------------------------------------------------------------- CheckBox, RadioButton

CheckBox::CheckBox(QWidget* parent) : QCheckBox(parent)
{
    connect(this, &QCheckBox::toggled, this, [this] { Event_Action(); });
}

void CheckBox::Event_Action()
{
    if (Action)
        run([&] { Action(*this); });
}

RadioButton::RadioButton(QWidget* parent) : QRadioButton(parent)
{
    connect(this, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            Event_Action();
    });
}

void RadioButton::Event_Action()
{
    if (Action)
        run([&] { Action(*this); });
}

// ---------------------------------------------------------------- Canvas

Canvas::Canvas(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_NoSystemBackground, false);
    setAutoFillBackground(false);
}

void Canvas::Event_Paint(QPainter& p)
{
    if (Paint)
        run([&] { Paint(*this, p); });
}

void Canvas::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    Event_Paint(p);
}

void Canvas::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (DoubleClick) {
        const QPoint pos = e->position().toPoint();
        run([&] { DoubleClick(*this, pos.x(), pos.y()); });
    }
}

// ---------------------------------------------------------------- PagePanel, TabPanel

PagePanel::PagePanel(QWidget* parent) : QStackedWidget(parent)
{
    setFrameShape(QFrame::NoFrame);
    connect(this, &QStackedWidget::currentChanged, this, [this] { Event_Change(); });
}

void PagePanel::setPageCount(int n)
{
    while (count() < n)
        addWidget(new QWidget);
    while (count() > qMax(0, n)) {
        QWidget* w = widget(count() - 1);
        removeWidget(w);
        delete w;
    }
}

void PagePanel::Event_Change()
{
    if (Change)
        run([&] { Change(*this); });
}

TabPanel::TabPanel(QWidget* parent) : QTabWidget(parent)
{
    connect(this, &QTabWidget::currentChanged, this, [this] { Event_Change(); });
}

void TabPanel::setTabs(const QStringList& captions)
{
    for (const QString& c : captions) {
        QString shown = c;
        shown.replace(QLatin1Char('&'), QLatin1String("&&"));
        addTab(new QWidget, shown);
    }
}

void TabPanel::Event_Change()
{
    if (Change)
        run([&] { Change(*this); });
}

// ---------------------------------------------------------------- ProgressBar, Rectangle

ProgressBar::ProgressBar(QWidget* parent) : QProgressBar(parent)
{
    setTextVisible(false);
    setRange(0, 0);
}

Rectangle::Rectangle(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void Rectangle::setColors(const QColor& border, const QColor& fill)
{
    BorderColor = border;
    FillColor = fill;
    update();
}

void Rectangle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), BorderColor);
    const QRect inner = rect().adjusted(1, 1, -1, -1);
    if (inner.width() > 0 && inner.height() > 0)
        p.fillRect(inner, FillColor);
}

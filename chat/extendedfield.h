#pragma once

#include "chat/models/chatroomhost.h"
#include "platform/controls.h"

#include <QColor>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPoint>
#include <QString>
#include <QTextCharFormat>
#include <QTextCursor>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

// The program's text view: every chat transcript, the console, the chat input
// lines and some plain entry fields. Text only ever goes in through the
// document's cursor as characters; nothing is read as markup.
//
// Transcript lines are written with SmartAppendStyled: a piece of text at the end
// in a colour and style, on a new line when asked, with web links ("http://" or
// "https://" up to the next blank) shown blue 0000FF and underlined, and the
// user's selection kept. Clicking a link shows its address in a message box and
// recolours it 55198A; any other click raises MouseDown.
//
// Links: "http://" is looked for first and "https://" only when the text holds
// no "http://" at all (letter case ignored); the first one found is a link up to
// the next blank (character 32) or the end of the text, and the rest after it
// is searched again. A text with newLine starts after a line break (character
// 13) unless the field is empty; Text() reads line breaks back as "\n".
//
// A plain field (setStyled(false), the default of TextArea) receives the same
// characters but shows none of the colours and styles. Its events are those of
// TextArea (Open with InOpenEvent set, MouseDown, KeyDown, TextChange, ...),
// handlers taking the field as a TextArea.
//
// Appends made during one turn of the event loop are gathered into one edit of
// the document and laid out together when the turn ends (or earlier, when the
// field is painted or clicked), so a burst of lines into a shown transcript costs
// one layout instead of one per piece. The text itself changes at once.
//
// As a ChatTranscript, a field takes the chat and action lines of a room or a
// conversation in the one look the room model gives them.
//
// Each line of a multi-line field is drawn in its own direction, the one its
// first letter has (left to right when it has none), and exactly as it would
// be on its own: no line changes the order of another.
//
// A multi-line field keeps its newest lines: once appends take it a tenth past
// its line limit or its character limit, the oldest whole lines go, down to
// both limits. The user's selection stays on its text (what of it is dropped
// goes with it), a view that follows the end goes on following it, and a view
// scrolled up keeps showing the same lines.
class ExtendedField : public TextArea, public ChatTranscript
{
    Q_OBJECT
public:
    explicit ExtendedField(QWidget* parent = nullptr);
    ~ExtendedField() override;

    // Part of the control's interface for its owner; the field never raises it.
    std::function<void(ExtendedField&, const QString& link)> ClickedLink;

    // Appends text at the end; see the class comment. spacer has no effect.
    void SmartAppendStyled(const QString& text, const QColor& color, bool newLine, bool bold, bool italic,
                           bool underline, bool spacer, bool noLinks);
    // The same with every style flag clear and links detected.
    void SmartAppend(const QString& text, const QColor& color, bool newLine);
    // ChatTranscript: SmartAppendStyled with links detected.
    void appendStyled(const QString& text, RGBColor color, bool newLine, bool bold) override;

    // A click at x, y of the control: a link is shown and recoloured (false);
    // anything else raises MouseDown and answers its result.
    bool Event_MouseDown(int x, int y) override;
    // Raises Open with InOpenEvent set; text changes made by the handler are
    // reported while InOpenEvent is still set.
    void Event_Open() override;
    // Focus gained: nothing is passed on.
    void Event_GotFocus() override {}
    // The menu-enabling rule, run by the menu registry while the field has the
    // focus: enables the Edit menu's "EditSelectAll" item.
    void Event_EnableMenuItems();
    // The same rule for a caller that enables items itself: names
    // "EditSelectAll" to enable.
    void Event_EnableMenuItems(const std::function<void(const QString& itemName)>& enable);
    // Edit > Select All: selects the whole text. Answers false.
    bool EditSelectAll_Action();
    // Edit > Find: does nothing. Answers false.
    bool EditFind_Action();
    // Registers, on this field, its handlers of the Edit menu items
    // "EditSelectAll" and "EditFind" and its enabling rule with the menu
    // registry. The window that builds the field calls it once.
    void BindEditMenu();

    // A stretch of text with one style. Line breaks count as one character.
    struct StyleRun
    {
        int start = 0;
        int length = 0;
        QString text;
        QColor color;
        bool bold = false;
        bool italic = false;
        bool underline = false;
    };
    // The whole text as style runs, in order.
    QList<StyleRun> StyleRuns() const;

    // Lays out what was appended during this turn of the event loop now.
    void flushAppends();

    // The lines a multi-line field keeps at least; see the class comment.
    // Enough for a long day in a busy room and for the largest burst a server
    // sends at once.
    static constexpr int kDefaultLineLimit = 100000;
    // 0: no limit. A lower limit takes effect with the next append.
    void setLineLimit(int lines) { keptLines = qMax(0, lines); }
    int lineLimit() const { return keptLines; }
    // The characters a multi-line field keeps at most (line breaks count as
    // one), once it has been cut. Lines may be 64 KiB long, so the line limit
    // alone would let a transcript grow to gigabytes and past the 2^31
    // characters the document can address; this keeps it far below, at a
    // few hundred of the longest lines. 0: no limit.
    static constexpr int kDefaultCharLimit = 32 * 1024 * 1024;
    void setCharLimit(int chars) { keptChars = qMax(0, chars); }
    int charLimit() const { return keptChars; }
    // The lines of the text: one more than its line breaks.
    int lineCount() const;

    static constexpr QRgb kLinkColor = 0x0000FF;
    static constexpr QRgb kVisitedLinkColor = 0x55198A;

protected:
    bool viewportEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    // Keeps a history to undo while the field can be typed in (see the constructor).
    void changeEvent(QEvent* e) override;

private:
    void appendPiece(const QString& text, const QColor& color, bool newLine, bool bold, bool italic, bool underline);
    const QTextCharFormat& pieceFormat(const QColor& color, bool bold, bool italic, bool underline);
    void openAppendEdit();
    // Makes the line being appended to (the text ends at end) a block of its
    // own; see kLinesPerBlock.
    void splitLastLineOff(int end);
    // Puts back the user's cursor that an append moved, once the edit is closed.
    void restoreViewCursor();
    void countBurstLines();
    // Gives the blocks back the line counts a relayout for a new width took.
    void restoreLineCounts();
    // The line holding pos: where it starts and ends, its line break left out.
    std::pair<int, int> lineAround(int pos) const;
    // Selects from the triple-clicked line to the line at pos, whole lines.
    void selectLinesTo(int pos);
    // The run holding position pos (both ends included) that is drawn as a link.
    bool linkRunAt(int pos, int* start, int* length) const;
    // Drops the oldest lines once the text holds a tenth more lines than
    // lineLimit or characters than charLimit.
    void keepToLimits();
    // Where the first line at or after pos starts (pos itself when no line
    // starts after it).
    int lineStartFrom(int pos) const;
    // Where the view's top line starts in the text, and the view placed with
    // the line holding pos on top.
    int topLinePosition() const;
    void showLineOnTop(int pos);

    // Lines are grouped into blocks of the document: a new line starts with a
    // line separator inside the last block, and only every kLinesPerBlock-th
    // line starts a block of its own. Most of the document's cost of growing is
    // per block (each has its own entry, format and layout), so a transcript of
    // many short lines stays cheap, and the view lays out a group at a time.
    // A block is laid out whole whenever it grows while shown, so long lines
    // start a block once it holds kCharsPerBlock characters: a group of 64 KiB
    // lines would be megabytes laid out again for every line.
    // Text(), selections and style runs read both kinds of break as "\n".
    //
    // A block is one paragraph to the bidirectional algorithm: it takes its
    // direction from its first letter of a strong direction, and the letters
    // of one line can change how the start of the next is read. So a line
    // joins a block only where it is drawn as it would be on its own: its
    // first letter has the block's direction (no letter counts as left to
    // right), it holds no embedding, override or isolate (which reach into the
    // lines after it), and no digit comes before its first letter (a digit is
    // read by the letter before it). A line that turns out otherwise once more
    // of it arrives is split off its block then.
    static constexpr int kLinesPerBlock = 32;
    static constexpr int kCharsPerBlock = 4096;

    QTextCursor appendCursor;
    QHash<quint64, QTextCharFormat> formatCache;
    // The end of the text after the last append, valid while the document's
    // revision is still knownRevision; and the lines in the last block (0: not
    // known).
    int knownEnd = 0;
    int knownRevision = -1;
    int linesInLastBlock = 0;
    int charsInLastBlock = 0;
    // How the bidirectional algorithm reads a line, as far as it has come.
    enum class Strong : quint8
    {
        None,
        Left,
        Right
    };
    struct LineDirection
    {
        Strong first = Strong::None; // the direction of its first strong letter
        bool alone = false;          // it needs a block of its own
    };
    static void readDirection(QStringView text, LineDirection& line);
    // The last line as read so far, and the direction of the lines before it
    // in the last block (None: no letter, drawn left to right).
    LineDirection lastLine;
    Strong blockDirection = Strong::None;
    // Where the appends of the open edit began, and the lines of the blocks
    // from the one holding that place on (0: not known).
    int burstStart = 0;
    std::vector<int> burstLines;
    bool editOpen = false;
    // The user's cursor (anchor, position) to put back when the open edit
    // closes; (-1, -1) is an insertion point at the end.
    std::optional<std::pair<int, int>> viewCursorToRestore;
    // A triple-click selects the line clicked, although the view takes a block
    // for a paragraph: when the last double-click was, where, and the line the
    // triple-click selected while its button is held.
    QElapsedTimer sinceDoubleClick;
    QPoint doubleClickAt;
    std::optional<std::pair<int, int>> tripleClickLine;
    // The text's lines when last counted, plus the line breaks appended since
    // (the text's own ones counted generously). Text that came by other means
    // is not in it, so it only says when to count again.
    int linesEstimate = 1;
    int keptLines = kDefaultLineLimit;
    int keptChars = kDefaultCharLimit;
    bool stickToBottom = true;
    bool adjustingScroll = false;
    bool flushing = false;
};

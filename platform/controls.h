#pragma once

#include "platform/control.h"
#include "platform/textlimit.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVariant>
#include <functional>

class QAbstractButton;
class QKeyEvent;
class QMenu;
class QPainter;

// The basic controls of the window layouts. Each is the Qt widget it names plus
// the shared Control part; events are std::function members named as the layouts
// name them, each taking the control first. Texts from outside the program are
// always shown as plain text: no control here interprets markup.

// Static text. Always plain text, top-aligned, not selectable unless asked.
class Label : public QLabel, public ControlEvents<Label>
{
    Q_OBJECT
public:
    explicit Label(QWidget* parent = nullptr);
    QString Text() const { return fullText; }
    // The text as given; a one-line label shows each line break in it (see
    // LineBreaks) as a blank, a multi-line one starts a new line there.
    void setText(const QString& text);
    // Horizontal alignment (Qt::AlignLeft, AlignRight, AlignHCenter); the text stays at the top.
    void setTextAlign(Qt::Alignment horizontal);
    // Multi-line labels wrap at their width and keep the text's line breaks.
    void setMultiline(bool on);
    void setSelectable(bool on);
    void setTextColor(const QColor& c);
    void setBold(bool on);
    void setUnderline(bool on);

private:
    QString fullText;
};

// Return and Enter press a button that holds the keyboard, as Space does (Qt
// leaves them to the window's default button); a held key presses it once.
// True when the key was one of them.
bool pressByReturn(QAbstractButton* button, QKeyEvent* e);
// While a button holds the keyboard: a ring in the highlight colour, inset
// from its edge.
void paintButtonFocusRing(QWidget* button, qreal inset);

// Push button; at most one default (Return) and one cancel (Escape) button per
// window are looked for by the window itself. A button that holds the keyboard
// is pressed by Return as well as by Space, whichever button is the default.
class PushButton : public QPushButton, public ControlEvents<PushButton>
{
    Q_OBJECT
public:
    explicit PushButton(QWidget* parent = nullptr);
    std::function<void(PushButton&)> Action;

    void setCancel(bool on) { cancel = on; }
    bool isCancel() const { return cancel; }
    virtual void Event_Action();

protected:
    // Draws a focus ring while the button holds the keyboard.
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    bool cancel = false;
};

// Bevel button: a picture and/or caption; with rows it opens a pop-up menu
// when pressed and raises Action once a row has been chosen (MenuValue is the
// chosen row). Without rows Action is raised on a click. It takes no keyboard
// unless its window gives it a focus policy; then Space and Return press it
// (open its menu), and a ring shows while it holds the keyboard.
class BevelButton : public QToolButton, public ControlEvents<BevelButton>
{
    Q_OBJECT
public:
    explicit BevelButton(QWidget* parent = nullptr);
    std::function<void(BevelButton&)> Action;

    void setCaption(const QString& text) { setText(text); }
    void setPicture(const QIcon& icon);
    void setHasMenu(bool on);
    bool hasMenu() const { return menuOn; }

    // Pop-up menu rows; a row with the text "-" is a separator.
    void AddRow(const QString& text);
    void InsertRow(int row, const QString& text);
    void RemoveRow(int row);
    void DeleteAllRows();
    int ListCount() const;
    QString List(int row) const;
    void setList(int row, const QString& text);
    int MenuValue = -1;
    // Chooses a row as the user would (sets MenuValue and raises Action).
    void chooseRow(int row);

    virtual void Event_Action();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void rebuildMenu();
    // Shows the pop-up menu and waits for it (inside the waiting rule), then
    // chooses the row picked, if any.
    void runMenu();
    // Where the menu opens: the top left corner of its place on the screen.
    QPoint popupPlace();
    QStringList rows;
    QMenu* popup = nullptr;
    int pickedRow = -1;
    bool menuOn = false;
};

// Holds a line edit to a character limit under the given rule, whatever
// changes its text; 0 means no limit. A text already held is cut under
// TextLimit::Always. For line edits that are not a TextField (a TextField
// has setLimitText).
void limitCharacters(QLineEdit* edit, int n, TextLimit rule = TextLimit::Always);

// One-line text field with an optional character limit and password mode.
class TextField : public QLineEdit, public ControlEvents<TextField>
{
    Q_OBJECT
public:
    explicit TextField(QWidget* parent = nullptr);
    std::function<void(TextField&)> TextChange;

    QString Text() const { return text(); }

    // The most characters the field takes, under the rule given; 0 means no
    // limit. Undo and redo put back what the field held.
    void setLimitText(int n, TextLimit rule = TextLimit::Always);
    int limitText() const { return limit; }
    void setPassword(bool on) { setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal); }
    void setBorder(bool on) { setFrame(on); }
    void setBackgroundColor(const QColor& c);
    void selectAllText() { selectAll(); }

    virtual void Event_TextChange();

protected:
    // Undo and redo by their keys, and Backspace after an emoji (see
    // TextArea::keyPressEvent).
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    // A drop goes in on the character boundary nearest the mouse.
    void dropEvent(QDropEvent* e) override;

private:
    int limit = 0;
};

// Text area over QPlainTextEdit: one or several lines, plain or styled. Text goes in
// only through plain-text insertion (setText, insertText, pasting is reduced to
// plain text); markup is never interpreted. A plain area receives styled
// insertions as characters only: colours and styles are not shown. Only the
// lines in view are laid out, and the vertical scroll bar counts lines, so a
// transcript of many thousands of lines costs no layout beyond what is shown.
// An area of several lines that is only a few lines of its font tall shows
// whole lines, the last of a longer text at its bottom, whatever the font and
// whatever the lines hold (a line with Chinese or an emoji is taller than the
// font's own): it is placed by its lines as laid out, and drawn whole after
// every scroll. Such an area that is typed in is made for the lines of its
// font that fit its layout's box (one more that lacks only a little) and
// grows by what those lines need, taken from the neighbours that give way to
// it (KWindow::giveWayTo) or else over their places; one that is only read
// keeps the box its window gives it and shows the lines that fit. The growth
// is asked anew from the layout's box each time the window places the area
// (rowsBeyondLayout), never kept.
// Positions count characters of Text(), where a line break is one character.
class TextArea : public QPlainTextEdit, public ControlEvents<TextArea>
{
    Q_OBJECT
public:
    explicit TextArea(QWidget* parent = nullptr);
    std::function<void(TextArea&)> TextChange;
    std::function<void(TextArea&)> SelChange;

    QString Text() const { return toPlainText(); }
    void setText(const QString& text);

    // One line: no wrapping, no scroll bars, Return and Enter are not inserted
    // (they reach the window, so the default button answers), line breaks
    // (CR, LF, NEL, line and paragraph separators) in text set, pasted or typed
    // become blanks. The line is shown whole and centred in the box whatever
    // the font: the margins above and below give way to it, and when even that
    // is not enough the box grows by what the font needs. The margins on the
    // left and right stay, and the caret at the end of a line scrolled
    // sideways is in view.
    void setMultiline(bool on);
    bool isMultiline() const { return multi; }
    void setStyled(bool on) { styled = on; }
    bool isStyled() const { return styled; }
    void setBorder(bool on);
    void setScrollBars(bool vertical, bool horizontal);
    void setTabMovesFocus(bool on) { setTabChangesFocus(on); }
    void setBackgroundColor(const QColor& c);
    void setTextColor(const QColor& c);
    // The most characters the area holds, under the rule given; 0 means no
    // limit. Undo and redo put back what the area held.
    void setLimitText(int n, TextLimit rule = TextLimit::Always);
    int limitText() const { return limit; }
    // A field for one word (a nick, a channel key): blanks of any kind are
    // left out of what is typed, pasted, dropped or set, as what passes the
    // limit is.
    void setRefusesBlanks(bool on);
    bool refusesBlanks() const { return noBlanks; }

    int SelStart() const;
    int SelLength() const;
    void setSelStart(int pos);
    void setSelLength(int len);
    void setSelection(int start, int length);
    QString SelText() const;
    int textLength() const;

    // The index (counted like SelStart, from 0) of the character under the point
    // x, y of the control; between lines or after a line's end, the nearest
    // index on that line; below the last line, the text's length.
    int CharPosAtXY(int x, int y) const;

    // Replaces the text with the text of an RTF document, with its styles in a
    // styled area and as characters alone in a plain one (see platform/rtfreader.h).
    void setRTFText(const QString& rtf);

    // Inserts text at the insertion point (replacing the selection) in the given
    // format; in a plain area the format is not applied.
    void insertText(const QString& text, const QTextCharFormat& format = {});
    // Inserts text at the end in the given format, leaving the selection alone.
    void appendText(const QString& text, const QTextCharFormat& format = {});

    virtual void Event_TextChange();
    virtual void Event_SelChange();

    // Text only; dropped local files are refused so the drop reaches the window.
    bool canInsertFromMimeData(const QMimeData* source) const override;

    // A small multi-line area that can be typed in asks for the rows its lines
    // need beyond the layout's box (see fitLines); any other asks for none.
    int rowsBeyondLayout(const QSize& laidOut) override;

protected:
    // Holds what a key or an input method types to the limit before it goes
    // in, and notes that the user leads the caret (see scrollContentsBy).
    bool event(QEvent* e) override;
    bool viewportEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    // The window's contextual menu comes first; without one, the edit menu.
    void contextMenuEvent(QContextMenuEvent* e) override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void paintFocusRing();
    // What of a text inserted in place of the selection the limit lets in;
    // typed says it is one key's or one input-method commit's.
    QString fitToLimit(const QString& inserted, bool typed = false);
    // Puts text in place of the selection as one step to undo.
    void insertAtCaret(const QString& text, const QTextCharFormat& format = {});
    // Counts a change of the text and cuts what the limit leaves out of an
    // insertion that was not held to it before it went in.
    void enforceLimit(int position, int removed, int added);
    // The text of the blocks from the one holding position from to the one
    // holding position to, with U+2029 between blocks, and where it starts.
    QString blocksText(int from, int to, int& start) const;
    // Places a one-line area's line; see setMultiline.
    void fitOneLine();
    // Lets a one-line area scroll sideways far enough to show the caret at the
    // end of its line.
    void reachLineEnd();
    // Places the lines of a multi-line area only a few lines tall: whole
    // lines, the last of a longer text at the bottom of the box. Runs again
    // until nothing it changed moves the view (see placeLines).
    void fitLines();
    void placeLines();
    // How a small multi-line area shows its lines from a given top line.
    struct LinesFit
    {
        int lines = 0; // 0: not a small area
        int view = 0;  // the view's height for them
        int grow = 0;  // the rows the box needs beyond the layout's
    };
    // The fit in a box whose inside (within the frame) the layout makes this
    // tall, with the view's top line at the given line of the text.
    LinesFit fitFor(int inside, int topLine) const;
    // Where each of up to count lines of the text ends in the view, from the
    // top of the given line (counted as the vertical scroll bar counts them):
    // the rows down to the bottom of the lowest of the lines up to it.
    QList<int> lineBottoms(int first, int count) const;
    // How far below the view's top the view draws the given line when it is
    // its top line: a fraction of a row.
    qreal topLineDrop(int line) const;
    // The line of the text the caret is on, counted the same way.
    int caretLine() const;
    bool multi = true;
    // The height a one-line area was given so that its line fits (0: none).
    int grownTo = 0;
    // Whether a multi-line area is only a few lines tall (see fitLines), and
    // how many lines it shows.
    bool fewLines = false;
    int shownLines = 0;
    // After the view scrolled to the caret by itself: the top line taken
    // again as the scroll bar's, the area drawn whole and placed again.
    void settleScroll();
    // The user moved the caret since the view was last scrolled otherwise:
    // the view follows it.
    bool caretLed = false;
    // The top line the area was last placed with.
    int placedTop = 0;
    bool settling = false;
    bool fitting = false;
    bool refit = false;
    bool styled = false;
    bool trimming = false;
    int limit = 0;
    bool noBlanks = false;
    // What of a text may go in, with blanks left out when they are refused.
    QString withoutRefused(const QString& text) const;
    // Set while setText puts in text that a typing limit keeps whole.
    bool storing = false;
    // The characters held, under a limit.
    CharacterBudget budget;
    // The blocks around the last change, as they stood after it: the next
    // change inside them is counted from them alone.
    QString span;
    int spanStart = -1;
};

// Editable combo box with rows and per-row tags; no completion, and typed text
// is never added as a row. Its text is edited in a TextField. Change is raised when the selected row changes,
// TextChanged when the text changes, by the user or by code.
class ComboBox : public QComboBox, public ControlEvents<ComboBox>
{
    Q_OBJECT
public:
    explicit ComboBox(QWidget* parent = nullptr);
    std::function<void(ComboBox&)> Change;
    std::function<void(ComboBox&)> TextChanged;

    void AddRow(const QString& text, const QVariant& tag = {});
    void RemoveRow(int row);
    void DeleteAllRows();
    int ListCount() const { return count(); }
    QString List(int row) const { return itemText(row); }
    QVariant RowTag(int row) const { return itemData(row); }
    void setRowTag(int row, const QVariant& tag) { setItemData(row, tag); }
    int ListIndex() const { return currentIndex(); }
    // Selecting a row replaces the text with the row's text.
    void setListIndex(int row);
    QString Text() const { return currentText(); }
    void setText(const QString& text) { setEditText(text); }

    virtual void Event_Change();
    virtual void Event_TextChanged();

private:
    int lastIndex = -1;
};

// Pop-up menu (a non-editable combo box); a row "-" is a separator.
class PopupMenu : public QComboBox, public ControlEvents<PopupMenu>
{
    Q_OBJECT
public:
    explicit PopupMenu(QWidget* parent = nullptr);
    std::function<void(PopupMenu&)> Change;

    void AddRow(const QString& text, const QVariant& tag = {});
    void DeleteAllRows() { clear(); }
    int ListCount() const { return count(); }
    QString List(int row) const { return itemText(row); }
    int ListIndex() const { return currentIndex(); }
    void setListIndex(int row) { setCurrentIndex(row); }
    QString Text() const { return currentText(); }

    virtual void Event_Change();
};

// Check box; Action follows every change of the value, by the user or by code.
class CheckBox : public QCheckBox, public ControlEvents<CheckBox>
{
    Q_OBJECT
public:
    explicit CheckBox(QWidget* parent = nullptr);
    std::function<void(CheckBox&)> Action;
    bool Value() const { return isChecked(); }
    void setValue(bool on) { setChecked(on); }
    virtual void Event_Action();
};

// Radio button; Action when it becomes the chosen button of its group (the
// buttons sharing a parent), by the user or by code.
class RadioButton : public QRadioButton, public ControlEvents<RadioButton>
{
    Q_OBJECT
public:
    explicit RadioButton(QWidget* parent = nullptr);
    std::function<void(RadioButton&)> Action;
    bool Value() const { return isChecked(); }
    void setValue(bool on) { setChecked(on); }
    virtual void Event_Action();
};

// A surface its owner paints. Transparent, takes no focus unless asked.
class Canvas : public QWidget, public ControlEvents<Canvas>
{
    Q_OBJECT
public:
    explicit Canvas(QWidget* parent = nullptr);
    std::function<void(Canvas&, QPainter&)> Paint;
    std::function<void(Canvas&, int x, int y)> DoubleClick;

    void setAcceptFocus(bool on) { setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus); }
    void Invalidate() { update(); }
    virtual void Event_Paint(QPainter& p);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
};

// Pages without tabs; code selects a page by Value. Controls are placed on a page
// through the window's layout rows (page panel name and page number).
class PagePanel : public QStackedWidget, public ControlEvents<PagePanel>
{
    Q_OBJECT
public:
    explicit PagePanel(QWidget* parent = nullptr);
    std::function<void(PagePanel&)> Change;

    void setPageCount(int n);
    int PanelCount() const { return count(); }
    QWidget* page(int i) const { return widget(i); }
    int Value() const { return currentIndex(); }
    void setValue(int i) { setCurrentIndex(i); }
    virtual void Event_Change();
};

// Pages with visible tabs.
class TabPanel : public QTabWidget, public ControlEvents<TabPanel>
{
    Q_OBJECT
public:
    explicit TabPanel(QWidget* parent = nullptr);
    std::function<void(TabPanel&)> Change;

    // One page per caption, replacing none that exist.
    void setTabs(const QStringList& captions);
    int PanelCount() const { return count(); }
    QWidget* page(int i) const { return widget(i); }
    int Value() const { return currentIndex(); }
    void setValue(int i) { setCurrentIndex(i); }
    virtual void Event_Change();
};

// Progress bar; a maximum of 0 shows it busy (indeterminate).
class ProgressBar : public QProgressBar, public ControlEvents<ProgressBar>
{
    Q_OBJECT
public:
    explicit ProgressBar(QWidget* parent = nullptr);
    int Value() const { return value(); }
    void setValue(int v) { QProgressBar::setValue(v); }
    int Maximum() const { return maximum(); }
    void setMaximum(int m) { setRange(0, qMax(0, m)); }
};

// A filled rectangle with a border one point wide; one point high or wide it is
// a line in the border colour.
class Rectangle : public QWidget, public ControlEvents<Rectangle>
{
    Q_OBJECT
public:
    explicit Rectangle(QWidget* parent = nullptr);
    QColor BorderColor = QColor(0, 0, 0);
    QColor FillColor = QColor(255, 255, 255);
    void setColors(const QColor& border, const QColor& fill);

protected:
    void paintEvent(QPaintEvent* e) override;
};

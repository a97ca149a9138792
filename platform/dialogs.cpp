#include "platform/dialogs.h"

#include "platform/controls.h"
#include "platform/debuglog.h"
#include "platform/fonts.h"
#include "platform/linebreaks.h"
#include "platform/ownerwatch.h"
#include "platform/unasked.h"
#include "platform/waiting.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>

namespace {
Dialogs*& installed()
{
    static Dialogs* d = nullptr;
    return d;
}

QtDialogs::PromptFn& promptImplementation()
{
    static QtDialogs::PromptFn fn = nullptr;
    return fn;
}

// Widgets need a QApplication; a tool or protocol test without one gets the
// cancel answer and a note in the debug log instead of a crash.
bool canShow(const QString& what)
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        return true;
    DebugLog(QStringLiteral("Dialog not shown (no widget application): ") + what);
    return false;
}

// Texts shown here come from servers and peers. QLabel guesses rich text from a
// leading tag, so every label is pinned to plain text after the texts are set
// (QMessageBox's own textFormat does not reach its informative label). Names
// quoted in them (a file's, a nick's) show their emoji whole.
void makePlain(QWidget* w)
{
    for (QLabel* label : w->findChildren<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
        Fonts::colourEmojiIn(label);
    }
}

// Where the style puts icons on dialog buttons (the desktop themes of X11
// do), a button box gives each of its standard buttons (OK, Cancel, Open...)
// an icon made afresh from the style's files. What is drawn of such an icon
// stays in Qt's application-wide pixmap cache under that icon's own key, so
// every box shown would leave its buttons' pictures behind until the cache is
// full. The first icon of each kind is kept and given to every later button
// of that kind.
void shareButtonIcons(QDialog* box)
{
    static QHash<int, QIcon> shared;
    for (QDialogButtonBox* buttons : box->findChildren<QDialogButtonBox*>()) {
        for (QAbstractButton* button : buttons->buttons()) {
            const int kind = buttons->standardButton(button);
            if (kind == QDialogButtonBox::NoButton || button->icon().isNull())
                continue;
            const auto found = shared.constFind(kind);
            if (found == shared.constEnd())
                shared.insert(kind, button->icon());
            else
                button->setIcon(*found);
        }
    }
}

// Ends a box's wait when the box is hidden or goes, and answers it with its
// cancel answer when the window it was opened for closes meanwhile (the rule
// of platform/ownerwatch.h).
//
// A box is centred on its window where Qt thinks that window is. A window
// shown just before its box (the chat an offer opens) is placed by the window
// manager only after that, so for its first moments the box follows its
// window to where it was put.
class BoxWatch : public QObject
{
public:
    BoxWatch(QDialog* box, QWidget* parent, QEventLoop* loop)
        : box(box), window(parent ? parent->window() : nullptr), loop(loop), owner(parent, [this] { cancel(); })
    {
        box->installEventFilter(this);
        if (window)
            window->installEventFilter(this);
        connect(box, &QDialog::finished, loop, &QEventLoop::quit);
        connect(box, &QObject::destroyed, loop, &QEventLoop::quit);
    }

    ~BoxWatch() override
    {
        if (box)
            box->removeEventFilter(this);
        if (window)
            window->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::Hide && watched == box.data())
            loop->quit();
        if (e->type() == QEvent::Show && watched == box.data())
            shown.start();
        if (e->type() == QEvent::Move && watched == window.data() && box && box->isVisible() && shown.isValid() &&
            shown.elapsed() < FollowMs) {
            const QRect frame = box->frameGeometry();
            const QPoint centre = window->frameGeometry().center();
            box->move(centre - QPoint(frame.width() / 2, frame.height() / 2));
        }
        return false;
    }

private:
    void cancel()
    {
        if (box && box->isVisible())
            box->reject();
        loop->quit();
    }

    // Longer than a window manager takes to place a window on a busy
    // machine, shorter than a user takes to move the box.
    static constexpr qint64 FollowMs = 2000;
    QPointer<QDialog> box;
    QPointer<QWidget> window;
    QEventLoop* loop;
    OwnerWatch owner;
    QElapsedTimer shown;
};

// Shows a box made on the heap and waits for its answer. The box is a child of
// its parent, so it goes with a parent that is deleted meanwhile; the wait then
// ends as if it was cancelled. Returns the box's result, or -1 when the box is
// gone; the caller deletes a box that is still there.
int runBox(QDialog* box, QWidget* parent)
{
    const QPointer<QDialog> guard(box);
    const bool unasked = Unasked::take();
    const Waiting::Scope waiting;
    QEventLoop loop;
    BoxWatch watch(box, parent, &loop);
    // Before show(): the box must not take a key the user typed elsewhere.
    std::optional<Unasked::KeyHold> hold;
    if (unasked)
        hold.emplace(box);
    box->show();
    // After show(): some boxes make their buttons only then (the input
    // dialog), and nothing is drawn before the loop runs.
    shareButtonIcons(box);
    if (guard && guard->isVisible())
        loop.exec(QEventLoop::DialogExec);
    if (!guard)
        return -1;
    return guard->result();
}

// A message box on the heap, under parent; window-modal on it when sheet is
// set, else application-modal.
QMessageBox* newBox(QWidget* parent, bool sheet, const QString& message, const QString& explanation)
{
    auto* box = new QMessageBox(parent);
    box->setWindowTitle(QApplication::applicationName());
    box->setTextFormat(Qt::PlainText);
    box->setText(message);
    if (!explanation.isEmpty())
        box->setInformativeText(explanation);
    box->setWindowModality(sheet && parent ? Qt::WindowModal : Qt::ApplicationModal);
    makePlain(box);
    return box;
}

void showMessage(QWidget* parent, bool sheet, const QString& message, const QString& explanation, Dialogs::Tone tone)
{
    QPointer<QMessageBox> box = newBox(parent, sheet, message, explanation);
    box->setIcon(QMessageBox::Icon(QtDialogs::iconFor(tone)));
    box->setStandardButtons(QMessageBox::Ok);
    runBox(box, parent);
    delete box.data();
}

bool askTwoButtons(QWidget* parent, const QString& message, const QString& explanation, const QString& yesText,
                   const QString& noText)
{
    if (!canShow(message))
        return false;
    QPointer<QMessageBox> box = newBox(parent, true, message, explanation);
    box->setIcon(QMessageBox::Question);
    QPushButton* yes = box->addButton(yesText, QMessageBox::AcceptRole);
    QPushButton* no = box->addButton(noText, QMessageBox::RejectRole);
    box->setDefaultButton(yes);
    box->setEscapeButton(no);
    runBox(box, parent);
    const bool confirmed = box && box->clickedButton() == yes;
    delete box.data();
    return confirmed;
}

// The prompt's box: the message over a TextField, whose caret stops, emoji
// and limit are those of every field in the program, and OK and Cancel.
bool inputDialogPrompt(const QString& message, QString* text, const QString& title, int maxLength, bool password,
                       QWidget* parent, Dialogs::Answer answer)
{
    QPointer<QDialog> dialog = new QDialog(parent);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setWindowTitle(LineBreaks::asOneLine(title));
    auto* field = new TextField(dialog);
    field->setPassword(password);
    field->setText(text ? *text : QString());
    if (maxLength > 0)
        field->setLimitText(maxLength);
    // What stands in the field is replaced by what is typed.
    field->selectAll();
    if (answer == Dialogs::Answer::Word)
        QObject::connect(field, &QLineEdit::textEdited, field, [field](QString typed) {
            if (typed.removeIf([](QChar c) { return c.isSpace(); }) != field->text())
                field->setText(typed);
        });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(new QLabel(message, dialog));
    layout->addWidget(field);
    layout->addWidget(buttons);
    makePlain(dialog);
    const bool confirmed = runBox(dialog, parent) == QDialog::Accepted;
    if (confirmed && text)
        *text = field->text();
    delete dialog.data();
    return confirmed;
}

// A file chooser on the heap (Qt's static choosers keep theirs on the stack,
// under a parent that may go while they wait). Empty when cancelled.
QString chooseFile(QWidget* parent, const QString& title, const QString& start, QFileDialog::AcceptMode mode,
                   QFileDialog::FileMode fileMode)
{
    QPointer<QFileDialog> dialog = new QFileDialog(parent, title);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setAcceptMode(mode);
    dialog->setFileMode(fileMode);
    // A save chooser's caller decides what an existing file means (a received
    // file never replaces one; it asks for another name in its own words), so
    // the chooser never asks whether to replace it.
    if (mode == QFileDialog::AcceptSave)
        dialog->setOption(QFileDialog::DontConfirmOverwrite);
    if (fileMode == QFileDialog::Directory) {
        dialog->setOption(QFileDialog::ShowDirsOnly);
        if (!start.isEmpty())
            dialog->setDirectory(start);
    } else if (!start.isEmpty()) {
        // A suggested path names its folder and the file in it.
        const QFileInfo suggested(start);
        if (!suggested.path().isEmpty() && suggested.path() != QStringLiteral("."))
            dialog->setDirectory(suggested.absolutePath());
        dialog->selectFile(suggested.fileName());
    }
    QString chosen;
    if (runBox(dialog, parent) == QDialog::Accepted)
        chosen = dialog->selectedFiles().value(0);
    delete dialog.data();
    return chosen;
}
} // namespace

Dialogs& Dialogs::instance()
{
    static QtDialogs qtDialogs;
    Dialogs* d = installed();
    return d ? *d : qtDialogs;
}

void Dialogs::setInstance(Dialogs* d)
{
    installed() = d;
}

int QtDialogs::iconFor(Tone tone)
{
    return tone == Tone::Message ? QMessageBox::Information : QMessageBox::Warning;
}

void QtDialogs::alert(const QString& text, QWidget* parent, Tone tone)
{
    if (!canShow(text))
        return;
    showMessage(parent, false, text, QString(), tone);
}

void QtDialogs::sheet(QWidget* parent, const QString& message, const QString& explanation, Tone tone)
{
    if (!canShow(message))
        return;
    showMessage(parent, true, message, explanation, tone);
}

bool QtDialogs::prompt(const QString& message, QString* text, const QString& title, int maxLength, bool password,
                       QWidget* parent, Answer answer)
{
    if (!canShow(message))
        return false;
    if (PromptFn fn = promptImplementation())
        return fn(message, text, title, maxLength, password, parent, answer);
    return inputDialogPrompt(message, text, title, maxLength, password, parent, answer);
}

bool QtDialogs::confirm(QWidget* parent, const QString& message, const QString& explanation, const QString& yesText)
{
    return askTwoButtons(parent, message, explanation, yesText, QStringLiteral("Cancel"));
}

bool QtDialogs::acceptDeny(QWidget* parent, const QString& message, const QString& explanation)
{
    return askTwoButtons(parent, message, explanation, QStringLiteral("Accept"), QStringLiteral("Deny"));
}

QString QtDialogs::chooseOpenFile(QWidget* parent, const QString& title)
{
    if (!canShow(title))
        return {};
    return chooseFile(parent, title, QString(), QFileDialog::AcceptOpen, QFileDialog::ExistingFile);
}

QString QtDialogs::chooseSaveFile(QWidget* parent, const QString& title, const QString& suggestedPath)
{
    if (!canShow(title))
        return {};
    return chooseFile(parent, title, suggestedPath, QFileDialog::AcceptSave, QFileDialog::AnyFile);
}

QString QtDialogs::chooseFolder(QWidget* parent, const QString& title, const QString& startPath)
{
    if (!canShow(title))
        return {};
    return chooseFile(parent, title, startPath, QFileDialog::AcceptOpen, QFileDialog::Directory);
}

void QtDialogs::beep()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    QApplication::beep();
}

void QtDialogs::setPromptImplementation(PromptFn fn)
{
    promptImplementation() = fn;
}

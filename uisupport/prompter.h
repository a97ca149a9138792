#pragma once

#include "platform/dialogs.h"
#include "platform/window.h"

#include <QString>
#include <QtGlobal>

class Canvas;
class ExtendedField;
class Label;
class PushButton;
class QPainter;
class TextField;

// The one-line text prompt: a label, a field, OK and Cancel, and the
// application icon. A fresh dialog is made for every question and is closed
// before the answer goes back; the dialog itself never judges the text.
//
// The field has the focus for as long as the dialog is open: whatever takes
// it away (Tab, a click on a button) hands it straight back, while Return
// still presses OK and Escape Cancel wherever the key lands.
//
// In password mode the field is a one-line text field that does not echo
// what is typed (a transcript view cannot hide its characters); otherwise it
// is the program's ExtendedField in its plain one-line form.
class Prompter : public KWindow
{
    Q_OBJECT
public:
    explicit Prompter(bool password = false, QWidget* parentWindow = nullptr);

    // True once OK was pressed; Cancel sets it back to false.
    bool didit = false;

    // --- Controls ---
    Label* Prompt() const;
    // The field in plain mode; null in password mode.
    ExtendedField* EditField1() const;
    // The field in password mode; null in plain mode.
    TextField* PasswordField() const;
    PushButton* PushButton1() const;
    PushButton* PushButton2() const;
    Canvas* Canvas1() const;

    // The field, whichever mode it is in.
    QWidget* field() const;
    QString fieldText() const;
    void setFieldText(const QString& text);
    // The most characters the field takes (as the user sees them, each kept
    // whole); 0 means no limit. A text already longer is cut to the limit.
    void setFieldLimit(int maxLength);
    // One word: the field refuses blanks (plain mode).
    void setFieldRefusesBlanks(bool on);

    // --- Handlers ---
    void EditField1_LostFocus();
    void PushButton1_Action();
    void PushButton2_Action();
    void Canvas1_Paint(Canvas& canvas, QPainter& p);

    // Asks the question in a new modal dialog and returns whether it was
    // confirmed; *text holds the initial text on entry and, when confirmed, the
    // answer on return (untouched otherwise). The signature of the Dialogs
    // service's prompt.
    static bool ask(const QString& message, QString* text, const QString& title, int maxLength, bool password,
                    QWidget* parent, Dialogs::Answer answer = Dialogs::Answer::Line);
    // Makes ask() the prompt of the production Dialogs service. The application
    // calls this once at start-up; calling it again does no harm.
    static void install();

private:
    bool passwordMode = false;
};

namespace Methods {

// Asks for one line of text in a modal Prompter and returns true when the user
// pressed OK; result then holds the text as typed (possibly empty). Cancel or
// the close button return false and leave result as it was. maxLength 0 means
// no limit. With password set, the field does not echo the typed text. A
// word's field takes no blank.
//
// window is the one the question is about: when it closes while the prompt
// waits, the prompt is cancelled.
//
// Goes through Dialogs::instance().prompt, so tests script the answer there.
bool Prompt(const QString& prompt, const QString& initialText, const QString& title, qint64 maxLength, QString& result,
            bool password = false, QWidget* window = nullptr, Dialogs::Answer answer = Dialogs::Answer::Line);

} // namespace Methods

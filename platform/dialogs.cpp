#include "platform/dialogs.h"

#include "platform/debuglog.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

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
// (QMessageBox's own textFormat does not reach its informative label).
void makePlain(QWidget* w)
{
    for (QLabel* label : w->findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
}

void prepareBox(QMessageBox& box, QWidget* parent, const QString& message, const QString& explanation)
{
    box.setWindowTitle(QApplication::applicationName());
    box.setTextFormat(Qt::PlainText);
    box.setText(message);
    if (!explanation.isEmpty())
        box.setInformativeText(explanation);
    if (parent)
        box.setWindowModality(Qt::WindowModal);
    makePlain(&box);
}

bool askTwoButtons(QWidget* parent, const QString& message, const QString& explanation, const QString& yesText,
                   const QString& noText)
{
    if (!canShow(message))
        return false;
    QMessageBox box(parent);
    prepareBox(box, parent, message, explanation);
    box.setIcon(QMessageBox::Question);
    QPushButton* yes = box.addButton(yesText, QMessageBox::AcceptRole);
    QPushButton* no = box.addButton(noText, QMessageBox::RejectRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

bool inputDialogPrompt(const QString& message, QString* text, const QString& title, int maxLength, bool password,
                       QWidget* parent)
{
    QInputDialog dialog(parent);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(title);
    dialog.setLabelText(message);
    dialog.setTextEchoMode(password ? QLineEdit::Password : QLineEdit::Normal);
    dialog.setTextValue(text ? *text : QString());
    if (QLineEdit* edit = dialog.findChild<QLineEdit*>(); edit && maxLength > 0)
        edit->setMaxLength(maxLength);
    makePlain(&dialog);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    if (text)
        *text = dialog.textValue();
    return true;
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
    QMessageBox box(parent);
    prepareBox(box, nullptr, text, QString());
    box.setIcon(QMessageBox::Icon(iconFor(tone)));
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

void QtDialogs::sheet(QWidget* parent, const QString& message, const QString& explanation, Tone tone)
{
    if (!canShow(message))
        return;
    QMessageBox box(parent);
    prepareBox(box, parent, message, explanation);
    box.setIcon(QMessageBox::Icon(iconFor(tone)));
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

bool QtDialogs::prompt(const QString& message, QString* text, const QString& title, int maxLength, bool password,
                       QWidget* parent)
{
    if (!canShow(message))
        return false;
    if (PromptFn fn = promptImplementation())
        return fn(message, text, title, maxLength, password, parent);
    return inputDialogPrompt(message, text, title, maxLength, password, parent);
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
    return QFileDialog::getOpenFileName(parent, title);
}

QString QtDialogs::chooseSaveFile(QWidget* parent, const QString& title, const QString& suggestedPath)
{
    if (!canShow(title))
        return {};
    return QFileDialog::getSaveFileName(parent, title, suggestedPath);
}

QString QtDialogs::chooseFolder(QWidget* parent, const QString& title, const QString& startPath)
{
    if (!canShow(title))
        return {};
    return QFileDialog::getExistingDirectory(parent, title, startPath);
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

#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// Every interaction that asks the user something goes through this one service,
// so tests can script the answers and read back what was shown. All texts are
// shown as plain text: nothing from a server or peer is ever rendered as markup.
class Dialogs
{
public:
    virtual ~Dialogs() = default;

    // The service in use: the Qt one unless a test installed its own.
    static Dialogs& instance();
    static void setInstance(Dialogs* d); // nullptr restores the Qt dialogs

    // What a box tells: a failure (the warning icon) or a plain message, such
    // as help or an answer the user asked for (the information icon).
    enum class Tone
    {
        Failure,
        Message
    };

    // Modal alert with one OK button.
    virtual void alert(const QString& text, QWidget* parent = nullptr, Tone tone = Tone::Failure) = 0;
    // A message with a secondary explanation, window-modal on parent (a "sheet").
    virtual void sheet(QWidget* parent, const QString& message, const QString& explanation,
                       Tone tone = Tone::Failure) = 0;
    // An alert that tells something rather than reports a failure.
    void message(const QString& text, QWidget* parent = nullptr) { alert(text, parent, Tone::Message); }
    // What a prompt asks for: a line of text, or one word (a nick, a channel
    // key), whose field refuses blanks as it refuses what passes its limit.
    enum class Answer
    {
        Line,
        Word
    };
    // One-line text prompt. Returns whether it was confirmed; *text holds the
    // default on entry and the answer on return. maxLength 0 means no limit.
    virtual bool prompt(const QString& message, QString* text, const QString& title, int maxLength,
                        bool password = false, QWidget* parent = nullptr, Answer answer = Answer::Line) = 0;
    // A confirmation with the given default button text ("Yes") and Cancel.
    virtual bool confirm(QWidget* parent, const QString& message, const QString& explanation,
                         const QString& yesText = QStringLiteral("Yes")) = 0;
    // An incoming offer: true for "Accept", false for "Deny".
    virtual bool acceptDeny(QWidget* parent, const QString& message, const QString& explanation) = 0;
    // Choosers; an empty result means cancelled. The save chooser asks nothing
    // about an existing file: its caller decides what one means.
    virtual QString chooseOpenFile(QWidget* parent, const QString& title) = 0;
    virtual QString chooseSaveFile(QWidget* parent, const QString& title, const QString& suggestedPath) = 0;
    virtual QString chooseFolder(QWidget* parent, const QString& title, const QString& startPath) = 0;
    virtual void beep() = 0;
};

// The production service: QMessageBox and QFileDialog.
class QtDialogs : public Dialogs
{
public:
    void alert(const QString& text, QWidget* parent = nullptr, Tone tone = Tone::Failure) override;
    void sheet(QWidget* parent, const QString& message, const QString& explanation, Tone tone = Tone::Failure) override;
    // The icon a box of this tone shows.
    static int iconFor(Tone tone); // a QMessageBox::Icon
    bool prompt(const QString& message, QString* text, const QString& title, int maxLength, bool password,
                QWidget* parent, Answer answer = Answer::Line) override;
    bool confirm(QWidget* parent, const QString& message, const QString& explanation, const QString& yesText) override;
    bool acceptDeny(QWidget* parent, const QString& message, const QString& explanation) override;
    QString chooseOpenFile(QWidget* parent, const QString& title) override;
    QString chooseSaveFile(QWidget* parent, const QString& title, const QString& suggestedPath) override;
    QString chooseFolder(QWidget* parent, const QString& title, const QString& startPath) override;
    void beep() override;

    // The prompt is provided by the application (its own prompt window); until
    // one is installed a plain box with a TextField is used.
    using PromptFn = bool (*)(const QString& message, QString* text, const QString& title, int maxLength, bool password,
                              QWidget* parent, Answer answer);
    static void setPromptImplementation(PromptFn fn);
};

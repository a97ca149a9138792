#pragma once

#include "platform/dialogs.h"

#include <QList>
#include <QQueue>
#include <QString>
#include <functional>

class QWidget;

// A Dialogs service for tests. It installs itself while it lives, records every
// call in order and answers from per-kind queues. With an empty queue it gives
// the cautious answer: a prompt is cancelled, a confirmation and an offer are
// refused, a chooser is cancelled.
class FakeDialogs : public Dialogs
{
public:
    enum Kind
    {
        Alert,
        Sheet,
        Prompt,
        Confirm,
        AcceptDeny,
        OpenFile,
        SaveFile,
        Folder,
        Beep
    };

    struct Call
    {
        Kind kind = Alert;
        QString message;     // alert text, sheet/confirm/offer message, prompt message
        QString explanation; // sheet/confirm/offer explanation
        QString title;       // prompt and chooser title
        QString extra;       // prompt default, confirm's yes text, save/folder start path
        int maxLength = 0;   // prompt
        bool password = false;
        QWidget* parent = nullptr;
        Tone tone = Tone::Failure; // alert and sheet
        Answer answer = Answer::Line; // prompt
    };

    FakeDialogs();
    ~FakeDialogs() override;
    FakeDialogs(const FakeDialogs&) = delete;
    FakeDialogs& operator=(const FakeDialogs&) = delete;

    // Scripted answers, taken first in first out per kind.
    void answerPrompt(bool confirmed, const QString& text = QString());
    void answerConfirm(bool yes);
    void answerAcceptDeny(bool accept);
    void answerOpenFile(const QString& path);
    void answerSaveFile(const QString& path);
    void answerFolder(const QString& path);

    const QList<Call>& calls() const { return recorded; }
    QList<Call> callsOf(Kind kind) const;
    int count(Kind kind) const { return int(callsOf(kind).size()); }
    const Call& last() const { return recorded.last(); }
    // Whether any call showed text as its message or explanation.
    bool shown(const QString& text) const;
    int beeps() const { return count(Beep); }
    void clear() { recorded.clear(); }

    // Runs after each call is recorded, before it is answered.
    std::function<void(const Call&)> onCall;

    void alert(const QString& text, QWidget* parent = nullptr, Tone tone = Tone::Failure) override;
    void sheet(QWidget* parent, const QString& message, const QString& explanation, Tone tone = Tone::Failure) override;
    bool prompt(const QString& message, QString* text, const QString& title, int maxLength, bool password = false,
                QWidget* parent = nullptr, Answer answer = Answer::Line) override;
    bool confirm(QWidget* parent, const QString& message, const QString& explanation,
                 const QString& yesText = QStringLiteral("Yes")) override;
    bool acceptDeny(QWidget* parent, const QString& message, const QString& explanation) override;
    QString chooseOpenFile(QWidget* parent, const QString& title) override;
    QString chooseSaveFile(QWidget* parent, const QString& title, const QString& suggestedPath) override;
    QString chooseFolder(QWidget* parent, const QString& title, const QString& startPath) override;
    void beep() override;

private:
    struct PromptAnswer
    {
        bool confirmed = false;
        QString text;
    };

    void record(const Call& call);

    Dialogs* previous = nullptr;
    QList<Call> recorded;
    QQueue<PromptAnswer> promptAnswers;
    QQueue<bool> confirmAnswers;
    QQueue<bool> acceptDenyAnswers;
    QQueue<QString> openFileAnswers;
    QQueue<QString> saveFileAnswers;
    QQueue<QString> folderAnswers;
};

/*
 * Implements the test Dialogs service: each override builds a Call, hands it to record, then
 * answers from the queue of its kind or with a fallback. record appends the call first and then
 * runs onCall while a Waiting::Scope is held, so the hook sees the call in calls() and runs under
 * the waiting rule as a real box would. The constructor installs the fake in place of the current
 * instance and the destructor puts that one back, so fakes must be destroyed in the reverse order
 * of their creation.
 */
#include "fakedialogs.h"

#include "platform/waiting.h"

namespace {
// Takes at most one answer per call; an empty queue leaves the queue untouched and gives the
// fallback.
template <typename T> T takeOr(QQueue<T>& queue, const T& fallback)
{
    return queue.isEmpty() ? fallback : queue.dequeue();
}
} // namespace

// The instance in place is captured before it is replaced, so the destructor can restore it.
FakeDialogs::FakeDialogs() : previous(&Dialogs::instance())
{
    Dialogs::setInstance(this);
}

FakeDialogs::~FakeDialogs()
{
    Dialogs::setInstance(previous);
}

void FakeDialogs::answerPrompt(bool confirmed, const QString& text)
{
    promptAnswers.enqueue({confirmed, text});
}

void FakeDialogs::answerConfirm(bool yes)
{
    confirmAnswers.enqueue(yes);
}

void FakeDialogs::answerAcceptDeny(bool accept)
{
    acceptDenyAnswers.enqueue(accept);
}

void FakeDialogs::answerOpenFile(const QString& path)
{
    openFileAnswers.enqueue(path);
}

void FakeDialogs::answerSaveFile(const QString& path)
{
    saveFileAnswers.enqueue(path);
}

void FakeDialogs::answerFolder(const QString& path)
{
    folderAnswers.enqueue(path);
}

QList<FakeDialogs::Call> FakeDialogs::callsOf(Kind kind) const
{
    QList<Call> out;
    // Copies the calls of one kind in the order they were made.
    for (const Call& c : recorded) {
        if (c.kind == kind)
            out.append(c);
    }
    return out;
}

bool FakeDialogs::shown(const QString& text) const
{
    for (const Call& c : recorded) {
        // Only message and explanation are compared, exactly; titles and the extra field are never
        // matched.
        if (c.message == text || c.explanation == text)
            return true;
    }
    return false;
}

void FakeDialogs::record(const Call& call)
{
    recorded.append(call);
    // A real box waits inside the waiting rule; what the hook runs meanwhile
    // (a server's line, a close) runs under it as it would then. Once the hook
    // has returned, as once a box has, what it ended is freed.
    if (onCall) {
        const Waiting::Scope waiting;
        onCall(call);
    }
}

void FakeDialogs::alert(const QString& text, QWidget* parent, Tone tone)
{
    record({Alert, text, {}, {}, {}, 0, false, parent, tone});
}

void FakeDialogs::sheet(QWidget* parent, const QString& message, const QString& explanation, Tone tone)
{
    record({Sheet, message, explanation, {}, {}, 0, false, parent, tone});
}

bool FakeDialogs::prompt(const QString& message, QString* text, const QString& title, int maxLength, bool password,
                         QWidget* parent, Answer kind)
{
    // The current text goes into extra as the prompt's default; tone stays at its default, and
    // answer is set after the braces, which stop before it.
    Call call{Prompt, message, {}, title, text ? *text : QString(), maxLength, password, parent};
    call.answer = kind;
    record(call);
    // With no scripted answer, confirmed is false, so the prompt is cancelled and *text is left as
    // it was.
    const PromptAnswer answer = takeOr(promptAnswers, PromptAnswer{});
    if (!answer.confirmed)
        return false;
    // A real line edit never holds more than its limit, nor a word's field a
    // blank.
    QString typed = answer.text;
    // A Word answer loses every whitespace character, so " a b " becomes "ab"; then a maxLength
    // above 0 cuts it, so 3 turns "abcdef" into "abc", while 0 or less means no limit.
    if (kind == Answer::Word)
        typed.removeIf([](QChar c) { return c.isSpace(); });
    if (text)
        *text = maxLength > 0 ? typed.left(maxLength) : typed;
    return true;
}

bool FakeDialogs::confirm(QWidget* parent, const QString& message, const QString& explanation, const QString& yesText)
{
    // The yes button's text is kept in extra.
    record({Confirm, message, explanation, {}, yesText, 0, false, parent});
    return takeOr(confirmAnswers, false);
}

bool FakeDialogs::acceptDeny(QWidget* parent, const QString& message, const QString& explanation)
{
    record({AcceptDeny, message, explanation, {}, {}, 0, false, parent});
    return takeOr(acceptDenyAnswers, false);
}

QString FakeDialogs::chooseOpenFile(QWidget* parent, const QString& title)
{
    record({OpenFile, {}, {}, title, {}, 0, false, parent});
    // An empty queue gives an empty path, as a cancelled chooser does.
    return takeOr(openFileAnswers, QString());
}

QString FakeDialogs::chooseSaveFile(QWidget* parent, const QString& title, const QString& suggestedPath)
{
    // The suggested path is kept in extra for the test to check.
    record({SaveFile, {}, {}, title, suggestedPath, 0, false, parent});
    return takeOr(saveFileAnswers, QString());
}

QString FakeDialogs::chooseFolder(QWidget* parent, const QString& title, const QString& startPath)
{
    record({Folder, {}, {}, title, startPath, 0, false, parent});
    return takeOr(folderAnswers, QString());
}

void FakeDialogs::beep()
{
    // A beep is recorded with no parent and is never answered.
    record({Beep, {}, {}, {}, {}, 0, false, nullptr});
}

#include "irc/typedtextsender.h"

#include "irc/ircmessagesplit.h"
#include "irc/ircsocket.h"
#include "irc/sendpacer.h"

TypedTextSender::TypedTextSender(IRCSocket& socket, QObject* parent)
    : QObject(parent), irc(&socket), pacing(new SendPacer(this))
{
}

TypedTextSender::~TypedTextSender() = default;

bool TypedTextSender::canSend()
{
    if (irc && irc->Connected)
        return true;
    pacing->clear();
    return false;
}

void TypedTextSender::sendLine(QObject* owner, const QString& target, const QString& line, Kind kind, Echo echo,
                               Check stillWanted)
{
    if (!irc)
        return;
    const int budget =
        IRCMessageSplit::textBudget(irc->ServerEncoding, irc->ircNick, irc->ircUser, target, kind == Kind::Action);
    const QPointer<QObject> guard(owner);
    for (const QString& piece : IRCMessageSplit::split(line, budget, irc->ServerEncoding)) {
        pacing->enqueue([this, guard, target, piece, kind, echo, stillWanted] {
            if (!guard || !canSend() || (stillWanted && !stillWanted()))
                return false;
            switch (kind) {
            case Kind::Message:
                irc->sndPrivMsg(target, piece);
                break;
            case Kind::Action:
                irc->sndAction(target, piece);
                break;
            case Kind::Notice:
                irc->sndNotice(target, piece);
                break;
            }
            // The echo may close windows; the piece has gone out all the same.
            if (guard && echo)
                echo(piece);
            return true;
        });
    }
}

void TypedTextSender::sendCommand(QObject* owner, std::function<void()> command)
{
    const QPointer<QObject> guard(owner);
    pacing->enqueue([this, guard, command = std::move(command)] {
        if (!guard || !canSend())
            return false;
        command();
        return true;
    });
}

#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class IRCSocket;
class PrivateMessageWindow;
class QWidget;
class TypedTextSender;
class UserinfoWindow;

// What a conversation or user information window asks of the connection
// window that made it. The connection window sits above the conversations and
// implements this (IRCWindow); tests implement it with a recorder.
class ConversationOwner
{
public:
    // The connection: everything typed or asked for goes out through it.
    virtual IRCSocket* IRC() const = 0;
    // The connection's one sender of typed text (split to fit, paced).
    virtual TypedTextSender* typedText() = 0;
    // Carries out a typed command ("/quote", "/raw", "/msg", "/join") as the
    // connection window's own input lines do; false for any other line.
    virtual bool HandleGlobalCommand(const QString& line) = 0;

    // A window of the owner's lists is going: the owner forgets it.
    virtual void RemovePMsg(PrivateMessageWindow* window) = 0;
    virtual void RemoveDCCchat(PrivateMessageWindow* window) = 0;
    virtual void RemoveUserInfo(UserinfoWindow* window) = 0;

    // Commands the windows' toolbars and drops hand to the owner, which
    // prompts, checks and offers as its own menus do. The window is the one
    // the command came from: what the owner does after a wait goes to the
    // person that window names then (its nick may have changed meanwhile),
    // and nowhere once it has closed.
    virtual void PMsgUser(const QString& nick) = 0;
    virtual void DCCMsgUser(const QString& nick, QWidget* window) = 0;
    virtual void SendDCCFileToNick(const QString& nick, QWidget* window) = 0;
    virtual void SendDCCFileToNick(const QString& nick, QWidget* window, const QString& file) = 0;

    // The object whose end is the owner's end, for ConversationOwnerRef.
    virtual QObject* ownerObject() = 0;

protected:
    ~ConversationOwner() = default;
};

// A guarded pointer to an owner: null once the owner's object is destroyed,
// like a QPointer to the owner's window.
class ConversationOwnerRef
{
public:
    ConversationOwnerRef() = default;
    ConversationOwnerRef(ConversationOwner* owner) : owner(owner), guard(owner ? owner->ownerObject() : nullptr) {}

    ConversationOwner* get() const { return guard ? owner : nullptr; }
    ConversationOwner* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(const ConversationOwner* other) const { return get() == other; }

private:
    ConversationOwner* owner = nullptr;
    QPointer<QObject> guard;
};

#pragma once

// DCC links without sockets, so the connection's DCC side can be tested on its
// own: each link keeps what it was told and what was asked of it.

#include "irc/dcclinks.h"

#include <QStringList>
#include <memory>
#include <vector>

struct FakeDCCChat final : DCCChatLink
{
    QString nick, address;
    int port = 0;
    int listening = 0;
    int listenError = 0; // what listenFor answers; not 0: it listens on nothing
    bool up = false, closed = false;
    QStringList calls; // "connect", "listen 1.2.3.4 40000", "send text", "close"
    QStringList named; // the peer's names that sent texts end in (sendNaming)

    QString peerNick() const override { return nick; }
    void setPeerNick(const QString& n) override { nick = n; }
    QString peerAddress() const override { return address; }
    int peerPort() const override { return port; }
    void setPeer(const QString& a, int p) override { address = a, port = p; }
    void connectToPeer() override { calls << "connect"; }
    int listenFor(const QString& local, int p) override
    {
        listening = listenError ? 0 : p;
        calls << QStringLiteral("listen %1 %2").arg(local).arg(p);
        return listenError;
    }
    int listeningPort() const override { return listening; }
    bool isUp() const override { return up; }
    void sendMessage(const QString& text) override { calls << "send " + text; }
    void sendNaming(const QString& text, const QString& peerName) override
    {
        calls << "send " + text;
        named << peerName;
    }
    void closeLink() override
    {
        closed = true;
        calls << "close";
    }
};

struct FakeDCCFile final : DCCFileLink
{
    qint64 uid = 0, size = 0, pos = 0;
    QString nick, name, token, address, path;
    int port = 0, listening = 0;
    int listenError = 0; // as FakeDCCChat's
    bool sending = false, up = false, closed = false, waiting = true;
    bool canOpen = true;
    QStringList calls; // "open PATH", "connect", "listen ADDR PORT", "fail CODE", "close"

    qint64 transferUID() const override { return uid; }
    QString peerNick() const override { return nick; }
    void setPeerNick(const QString& n) override { nick = n; }
    QString offeredName() const override { return name; }
    bool isSending() const override { return sending; }
    qint64 offeredSize() const override { return size; }
    QString passiveToken() const override { return token; }
    void setPassiveToken(const QString& t) override { token = t; }
    QString peerAddress() const override { return address; }
    int peerPort() const override { return port; }
    void setPeer(const QString& a, int p) override { address = a, port = p; }
    bool openFile(const QString& p) override
    {
        calls << "open " + p;
        if (canOpen)
            path = p;
        return canOpen;
    }
    QString filePath() const override { return path; }
    qint64 position() const override { return pos; }
    bool isUp() const override { return up; }
    qint64 secondsRemaining() const override { return 0; }
    double kilobytesPerSecond() const override { return 0; }
    void connectToPeer() override
    {
        waiting = false;
        calls << "connect";
    }
    int listenFor(const QString& local, int p) override
    {
        waiting = false;
        listening = listenError ? 0 : p ? p : 45000;
        calls << QStringLiteral("listen %1 %2").arg(local).arg(p);
        return listenError;
    }
    int listeningPort() const override { return listening; }
    bool isWaitingForPassiveAnswer() const override { return sending && waiting && port == 0; }
    void failSoon(int code) override { calls << QStringLiteral("fail %1").arg(code); }
    void closeLink() override
    {
        closed = true;
        calls << "close";
    }
};

// Keeps every link it made (closed ones too) so tests can look at them afterwards.
struct FakeDCCMaker final : DCCSocketMaker
{
    std::vector<std::unique_ptr<FakeDCCChat>> chats;
    std::vector<std::unique_ptr<FakeDCCFile>> files;
    bool filesOpen = true; // whether the files made from now on can be opened
    int listenError = 0;   // what the links made from now on answer to listenFor

    DCCChatLink* makeChat(IRCSocket&, const QString& nick) override
    {
        chats.push_back(std::make_unique<FakeDCCChat>());
        chats.back()->nick = nick;
        chats.back()->listenError = listenError;
        return chats.back().get();
    }
    DCCFileLink* makeFile(IRCSocket&, const QString& nick, const QString& fileName, bool sending, qint64 fileSize,
                          qint64 uid) override
    {
        files.push_back(std::make_unique<FakeDCCFile>());
        FakeDCCFile& f = *files.back();
        f.nick = nick, f.name = fileName, f.sending = sending, f.size = fileSize, f.uid = uid;
        f.canOpen = filesOpen;
        f.listenError = listenError;
        return &f;
    }
    static FakeDCCChat* chat(DCCChatLink* l) { return static_cast<FakeDCCChat*>(l); }
    static FakeDCCFile* file(DCCFileLink* l) { return static_cast<FakeDCCFile*>(l); }
};

#include "dcc/dccsockets.h"

#include "dcc/dccchatsocket.h"
#include "dcc/dccfiletransfersocket.h"
#include "irc/ircsocket.h"
#include "platform/clock.h"
#include "platform/graphemes.h"

#include <QHostAddress>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <string>

namespace {

int listenTimeoutMs = DCCSockets::ListenTimeoutMs;
int offerFirstPort = DCCSockets::OfferFirstPort;
int offerLastPort = DCCSockets::OfferLastPort;

class Maker final : public DCCSocketMaker
{
public:
    DCCChatLink* makeChat(IRCSocket& owner, const QString& nick) override { return new DCCChatSocket(&owner, nick); }
    DCCFileLink* makeFile(IRCSocket& owner, const QString& nick, const QString& fileName, bool sending, qint64 fileSize,
                          qint64 uid) override
    {
        return new DCCFileTransferSocket(&owner, nick, fileName, sending, fileSize, uid);
    }
};

// The longest prefix of text whose UTF-8 form fits in max bytes, made of whole
// characters as the reader sees them: a surrogate pair, a letter with its
// marks, an emoji with its modifiers and joiners is kept or left out whole.
QString cutToBytes(const QString& text, qsizetype max)
{
    return text.left(Graphemes::fitUtf8(text, max));
}

// --- The characters a received file's name keeps ---

// Controls that reorder the text around them, so that a name can show an
// extension it does not have ("gpj.exe" shown as "exe.jpg").
bool isBidiControl(char32_t u)
{
    return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

// The zero-width non-joiner and joiner: part of how Persian, Indic scripts and
// emoji sequences are written ("می‌خواهم", a family of four as one emoji).
bool isJoiner(char32_t u)
{
    return u == 0x200C || u == 0x200D;
}

bool isVariationSelector(char32_t u)
{
    return (u >= 0xFE00 && u <= 0xFE0F) || (u >= 0xE0100 && u <= 0xE01EF);
}

// The tag characters of an emoji tag sequence (a subdivision flag such as
// Scotland's), and the cancel tag that ends one.
constexpr char32_t CancelTag = 0xE007F;
bool isTagSpec(char32_t u)
{
    return u >= 0xE0020 && u <= 0xE007E;
}

// Format characters that draw a sign of their own (Arabic, Syriac and Kaithi
// number marks); every other one is invisible.
bool isVisibleFormat(char32_t u)
{
    return (u >= 0x0600 && u <= 0x0605) || u == 0x06DD || u == 0x070F || u == 0x0890 || u == 0x0891 || u == 0x08E2 ||
           u == 0x110BD || u == 0x110CD;
}

// Whether a character is left out of a name wherever it stands: control
// characters, line and paragraph separators, and the format characters that
// draw nothing but can change how the rest reads (the bidirectional controls
// above all; also zero-width spaces, word joiners, the byte order mark, soft
// hyphens and invisible operators, which make a name look like another).
// Joiners and the number marks stay; tag characters are judged by where they
// stand (see keptCharacters).
bool isDropped(char32_t u)
{
    switch (QChar::category(u)) {
    case QChar::Other_Control:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    case QChar::Other_Format:
        return isBidiControl(u) || !(isJoiner(u) || isVisibleFormat(u));
    default:
        return false;
    }
}

// Whether the end of kept holds an emoji that a tag sequence may follow: a
// symbol, with its variation selector or skin tone if it has one.
bool endsWithTagBase(const std::u32string& kept)
{
    auto it = kept.rbegin();
    while (it != kept.rend() && (isVariationSelector(*it) || (*it >= 0x1F3FB && *it <= 0x1F3FF)))
        ++it;
    return it != kept.rend() && QChar::category(*it) == QChar::Symbol_Other;
}

// The characters of name that a saved file's name keeps, taken as whole code
// points, so one outside the Basic Multilingual Plane is judged as one inside
// it (a half of a surrogate pair on its own reads as U+FFFD). A run of tag
// characters stays only as a complete emoji tag sequence (tags ended by the
// cancel tag) after an emoji; anywhere else a tag draws nothing, and is left out.
std::u32string keptCharacters(const QString& name)
{
    const QList<uint> all = name.toUcs4();
    std::u32string kept;
    kept.reserve(all.size());
    for (qsizetype i = 0; i < all.size(); ++i) {
        const char32_t u = all[i];
        if (isTagSpec(u) || u == CancelTag) {
            qsizetype end = i;
            while (end < all.size() && isTagSpec(all[end]))
                ++end;
            const bool whole = end > i && end < all.size() && all[end] == CancelTag;
            if (whole && endsWithTagBase(kept))
                kept.append(all.begin() + i, all.begin() + end + 1);
            i = whole ? end : qMax(i, end - 1);
            continue;
        }
        if (!isDropped(u))
            kept += u;
    }
    return kept;
}

// Whether a name may begin with the character: blanks, joiners and variation
// selectors there attach to nothing and only hide where the name starts; dots
// would hide the file.
bool mayBegin(char32_t u)
{
    return u != U'.' && !isJoiner(u) && !isVariationSelector(u) && !QChar::isSpace(u);
}

// Whether a name may end with the character: a joiner there joins nothing.
bool mayEnd(char32_t u)
{
    return !isJoiner(u) && !QChar::isSpace(u);
}

// The text without the blanks and joiners at its end.
QString withoutLooseEnd(const QString& text)
{
    std::u32string chars = text.toStdU32String();
    while (!chars.empty() && !mayEnd(chars.back()))
        chars.pop_back();
    return QString::fromStdU32String(chars);
}

// IPv4 blocks that are not globally routable unicast: IANA's special-purpose
// registry (those not globally reachable), multicast and the reserved block
// with the broadcast address.
struct NotGlobal
{
    quint32 base;
    int bits;
};
constexpr quint32 ip4(quint32 a, quint32 b, quint32 c, quint32 d)
{
    return a << 24 | b << 16 | c << 8 | d;
}
constexpr NotGlobal NotGlobalRanges[] = {
    {ip4(0, 0, 0, 0), 8},       // "this network"
    {ip4(10, 0, 0, 0), 8},      // private
    {ip4(100, 64, 0, 0), 10},   // carrier-grade NAT
    {ip4(127, 0, 0, 0), 8},     // loopback
    {ip4(169, 254, 0, 0), 16},  // link-local
    {ip4(172, 16, 0, 0), 12},   // private
    {ip4(192, 0, 0, 0), 24},    // protocol assignments
    {ip4(192, 0, 2, 0), 24},    // documentation
    {ip4(192, 88, 99, 0), 24},  // 6to4 relay anycast
    {ip4(192, 168, 0, 0), 16},  // private
    {ip4(198, 18, 0, 0), 15},   // benchmarking
    {ip4(198, 51, 100, 0), 24}, // documentation
    {ip4(203, 0, 113, 0), 24},  // documentation
    {ip4(224, 0, 0, 0), 4},     // multicast
    {ip4(240, 0, 0, 0), 4},     // reserved, and the broadcast address
};

} // namespace

namespace DCCSockets {

DCCSocketMaker& maker()
{
    static Maker theMaker;
    return theMaker;
}

void install()
{
    IRCSocket::defaultDCCMaker = &maker();
}

int offerPort()
{
    return offerFirstPort + int(RandomFraction() * (offerLastPort - offerFirstPort + 1));
}

void setOfferPortsForTesting(int first, int last)
{
    const bool narrowed = first > 0 && last >= first;
    offerFirstPort = narrowed ? first : OfferFirstPort;
    offerLastPort = narrowed ? last : OfferLastPort;
}

int listenForPeer(TCPSocket& socket, const QString& localAddress, int port, std::function<void()> onTimeout)
{
    socket.ListenAddress =
        QHostAddress(localAddress).isLoopback() ? QStringLiteral("127.0.0.1") : QStringLiteral("0.0.0.0");
    QList<int> ports{port};
    if (port != 0)
        ports << TCPSocket::RandomPorts(offerFirstPort, offerLastPort, OfferPortRetries) << 0;
    if (const int code = socket.ListenOnFirstFree(ports))
        return code;
    const QPointer<TCPSocket> guarded(&socket);
    QTimer::singleShot(listenTimeoutMs, &socket, [guarded, onTimeout] {
        if (guarded && guarded->IsListening())
            onTimeout();
    });
    return 0;
}

void setListenTimeoutForTesting(int ms)
{
    listenTimeoutMs = ms > 0 ? ms : ListenTimeoutMs;
}

QString safeFileName(const QString& offered)
{
    // Only the last component counts, whichever separator the peer used.
    QString name = offered;
    const qsizetype cut = qMax(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    if (cut >= 0)
        name = name.mid(cut + 1);
    std::u32string kept = keptCharacters(name);
    // No hidden files, and never "." or "..".
    const auto first = std::find_if(kept.begin(), kept.end(), mayBegin);
    kept.erase(kept.begin(), first);
    while (!kept.empty() && !mayEnd(kept.back()))
        kept.pop_back();
    QString clean = QString::fromUcs4(kept.data(), qsizetype(kept.size()));
    if (clean.isEmpty())
        return QStringLiteral("file");
    constexpr qsizetype MaxBytes = 255;
    if (clean.toUtf8().size() > MaxBytes) {
        const qsizetype dot = clean.lastIndexOf(u'.');
        const QString extension = dot > 0 && clean.size() - dot <= 16 ? clean.mid(dot) : QString();
        // The cut may leave a blank or a joiner at the stem's end, which the
        // name is not to end with (nor the stem, so the cut name is its own
        // safe name). A first character longer than the room (a letter under
        // a heap of marks) leaves no stem: the extension alone would be a
        // hidden file.
        QString stem = withoutLooseEnd(
            cutToBytes(clean.left(clean.size() - extension.size()), MaxBytes - extension.toUtf8().size()));
        if (stem.isEmpty())
            stem = QStringLiteral("file");
        clean = stem + extension;
    }
    return clean;
}

bool mayAutoAccept(const QString& address, int port)
{
    if (port < 1024 || port > 65535)
        return false;
    bool ok = false;
    const QHostAddress host(address);
    const quint32 v4 = host.toIPv4Address(&ok);
    if (!ok || host.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    for (const NotGlobal& range : NotGlobalRanges) {
        if ((v4 ^ range.base) >> (32 - range.bits) == 0)
            return false;
    }
    return true;
}

} // namespace DCCSockets

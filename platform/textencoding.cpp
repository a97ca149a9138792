#include "platform/textencoding.h"

#include <QHash>
#include <QUtf8StringView>
#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <iterator>
#include <mutex>

namespace {
const QString utf8Name = QStringLiteral("UTF-8");
const QString latin1Name = QStringLiteral("ISO-8859-1");

QString canonicalBuiltIn(const QString& upper)
{
    static const QStringList utf8Aliases = {QStringLiteral("UTF-8"), QStringLiteral("UTF8")};
    static const QStringList latin1Aliases = {
        QStringLiteral("ISO-8859-1"), QStringLiteral("ISO8859-1"),   QStringLiteral("ISO_8859-1"),
        QStringLiteral("ISO88591"),   QStringLiteral("LATIN1"),      QStringLiteral("LATIN-1"),
        QStringLiteral("L1"),         QStringLiteral("ISO-LATIN-1"), QStringLiteral("ISO_8859-1:1987"),
        QStringLiteral("ISO-IR-100"), QStringLiteral("CP819"),       QStringLiteral("IBM819"),
        QStringLiteral("CSISOLATIN1")};
    if (utf8Aliases.contains(upper))
        return utf8Name;
    if (latin1Aliases.contains(upper))
        return latin1Name;
    return {};
}

// iconv descriptors are costly to open and a connection decodes every line, so
// each direction is opened once per charset and kept. Everything runs on the
// main thread; the lock only keeps a stray worker from corrupting the table.
class IconvCache
{
public:
    ~IconvCache()
    {
        for (iconv_t cd : std::as_const(table))
            iconv_close(cd);
    }

    // Runs f with the descriptor from -> to, or returns false when iconv does not know the pair.
    template <typename F> bool with(const QByteArray& to, const QByteArray& from, F f)
    {
        std::lock_guard<std::mutex> lock(mutex);
        const QByteArray key = to + '\0' + from;
        auto it = table.find(key);
        if (it == table.end()) {
            iconv_t cd = iconv_open(to.constData(), from.constData());
            if (cd == reinterpret_cast<iconv_t>(-1))
                return false;
            it = table.insert(key, cd);
        }
        iconv(*it, nullptr, nullptr, nullptr, nullptr); // back to the initial shift state
        f(*it);
        return true;
    }

private:
    std::mutex mutex;
    QHash<QByteArray, iconv_t> table;
};

IconvCache& cache()
{
    static IconvCache c;
    return c;
}

// Length of the UTF-8 sequence that starts with lead (1 for a stray byte).
int utf8SequenceLength(unsigned char lead)
{
    if (lead >= 0xF0 && lead < 0xF8)
        return 4;
    if (lead >= 0xE0)
        return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

// Converts in through cd. An input sequence the target cannot hold becomes
// replacement (and is skipped: a whole UTF-8 character when encoding, one byte
// when decoding), so no text ever makes the conversion fail.
QByteArray convert(iconv_t cd, const QByteArray& in, const QByteArray& replacement, bool inputIsUtf8)
{
    QByteArray out;
    out.resize(in.size() * 4 + 16);
    char* inPtr = const_cast<char*>(in.constData());
    size_t inLeft = static_cast<size_t>(in.size());
    char* outPtr = out.data();
    size_t outLeft = static_cast<size_t>(out.size());

    auto grow = [&] {
        const qsizetype used = outPtr - out.data();
        out.resize(out.size() * 2 + 16);
        outPtr = out.data() + used;
        outLeft = static_cast<size_t>(out.size() - used);
    };
    auto emitReplacement = [&] {
        while (outLeft < static_cast<size_t>(replacement.size()))
            grow();
        memcpy(outPtr, replacement.constData(), static_cast<size_t>(replacement.size()));
        outPtr += replacement.size();
        outLeft -= static_cast<size_t>(replacement.size());
    };

    while (inLeft > 0) {
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG) {
            grow();
        } else if (errno == EILSEQ) {
            size_t skip = inputIsUtf8 ? utf8SequenceLength(static_cast<unsigned char>(*inPtr)) : 1;
            skip = qMin(skip, inLeft);
            inPtr += skip;
            inLeft -= skip;
            emitReplacement();
        } else { // EINVAL: the input ends inside a character
            emitReplacement();
            break;
        }
    }
    // Close any shift sequence a stateful charset still needs.
    while (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1) && errno == E2BIG)
        grow();
    out.truncate(outPtr - out.data());
    return out;
}

// Windows-1252 as browsers read it: the five bytes it leaves undefined (81, 8D,
// 8F, 90, 9D) become the C1 controls of the same value, so nothing is lost.
constexpr char16_t windows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

QString decodeWindows1252(QByteArrayView bytes)
{
    const auto& high = windows1252High;
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *out++ = (b >= 0x80 && b < 0xA0) ? high[b - 0x80] : char16_t(b);
    }
    return text;
}

// Where a torn character begins when bytes are valid UTF-8 up to an incomplete
// sequence at their very end (a server cuts a long line at 512 bytes, often
// inside a character); -1 for bytes that are not UTF-8 elsewhere as well.
qsizetype tornTailAt(QByteArrayView bytes)
{
    // The lead byte is at most three bytes from the end, before its continuations.
    qsizetype lead = bytes.size() - 1;
    while (lead >= 0 && lead > bytes.size() - 4 && (static_cast<unsigned char>(bytes[lead]) & 0xC0) == 0x80)
        --lead;
    if (lead < 0)
        return -1;
    const QByteArrayView tail = bytes.sliced(lead);
    const int needed = utf8SequenceLength(static_cast<unsigned char>(tail[0]));
    if (needed <= tail.size())
        return -1;
    // The tail is the start of a real character when some ending makes it one:
    // the second byte's range depends on the lead (E0 needs A0-BF, F0 90-BF,
    // ED and F4 start at 80), the rest take any continuation byte.
    bool startsACharacter = false;
    for (const char second : {'\x80', '\x90', '\xA0'}) {
        QByteArray whole = tail.toByteArray();
        if (whole.size() == 1)
            whole += second;
        whole.append(needed - whole.size(), '\x80');
        if (QUtf8StringView(whole).isValidUtf8()) {
            startsACharacter = true;
            break;
        }
    }
    if (!startsACharacter || !QUtf8StringView(bytes.first(lead)).isValidUtf8())
        return -1;
    // A line in Latin 1 that ends in an accented letter after plain ASCII
    // ("caf\xE9", "Viel Spa\xDF", "CAF\xC9") looks just like one torn after the
    // lead of a character. Either reading puts one character at stake, and the
    // Windows-1252 one loses no letter of Latin 1, so a single final byte after
    // plain ASCII keeps it whatever its value.
    const bool restIsASCII =
        std::none_of(bytes.begin(), bytes.begin() + lead, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    if (restIsASCII && tail.size() == 1)
        return -1;
    return lead;
}

} // namespace

TextEncoding::TextEncoding() : charsetName(utf8Name) {}

bool TextEncoding::encodeWindows1252(QStringView text, QByteArray* out)
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            bytes[i] = char(c);
            continue;
        }
        const auto* found = std::find(std::begin(windows1252High), std::end(windows1252High), c);
        if (found == std::end(windows1252High))
            return false;
        bytes[i] = char(0x80 + (found - std::begin(windows1252High)));
    }
    *out = bytes;
    return true;
}

TextEncoding TextEncoding::UTF8()
{
    return TextEncoding(utf8Name);
}

TextEncoding TextEncoding::Latin1()
{
    return TextEncoding(latin1Name);
}

bool TextEncoding::byName(const QString& charset, TextEncoding* out)
{
    const QString upper = charset.trimmed().toUpper();
    if (upper.isEmpty())
        return false;
    // iconv takes "//TRANSLIT" style suffixes and would accept any name that
    // carries one; a charset name never contains a slash.
    for (QChar c : upper) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F || c == QLatin1Char('/'))
            return false;
    }
    QString name = canonicalBuiltIn(upper);
    if (name.isEmpty()) {
        const QByteArray n = upper.toLatin1();
        const auto nothing = [](iconv_t) {};
        if (!cache().with("UTF-8", n, nothing) || !cache().with(n, "UTF-8", nothing))
            return false;
        name = upper;
    }
    if (out)
        *out = TextEncoding(name);
    return true;
}

bool TextEncoding::isUTF8() const
{
    return charsetName == utf8Name;
}

bool TextEncoding::isLatin1() const
{
    return charsetName == latin1Name;
}

QByteArray TextEncoding::encode(const QString& text) const
{
    if (isUTF8())
        return text.toUtf8();
    if (isLatin1())
        return text.toLatin1(); // characters beyond U+00FF become '?'
    QByteArray result;
    const QByteArray name = charsetName.toLatin1();
    const bool known = cache().with(name, "UTF-8", [&](iconv_t cd) {
        QByteArray question = convert(cd, QByteArrayLiteral("?"), QByteArray(), true);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        result = convert(cd, text.toUtf8(), question, true);
    });
    return known ? result : text.toUtf8();
}

QString TextEncoding::decode(const QByteArray& bytes) const
{
    if (isUTF8())
        return QString::fromUtf8(bytes);
    if (isLatin1())
        return QString::fromLatin1(bytes);
    QString result;
    const QByteArray name = charsetName.toLatin1();
    const bool known = cache().with("UTF-8", name, [&](iconv_t cd) {
        result = QString::fromUtf8(convert(cd, bytes, QByteArrayLiteral("\xEF\xBF\xBD"), false));
    });
    return known ? result : QString::fromUtf8(bytes);
}

QString TextEncoding::decodeReceived(QByteArrayView bytes, PieceAt secondPiece) const
{
    if (!isUTF8())
        return decode(bytes.toByteArray());
    // Checked before it is decoded: Qt's check runs through ASCII many bytes at
    // a time, and together they cost less than a decoder that notes errors as
    // it goes (measured on server traffic: 26 ns a line against 31, and 21 for
    // decoding alone).
    if (QUtf8StringView(bytes).isValidUtf8())
        return QString::fromUtf8(bytes);
    if (!secondPiece) {
        const qsizetype torn = tornTailAt(bytes);
        if (torn >= 0)
            return QString::fromUtf8(bytes.first(torn)) + QChar(QChar::ReplacementCharacter);
        return decodeWindows1252(bytes);
    }
    const qsizetype at = qBound(qsizetype(0), secondPiece(bytes), bytes.size());
    return decodeReceived(bytes.first(at)) + decodeReceived(bytes.sliced(at));
}

bool TextEncoding::readsAsWindows1252(QByteArrayView bytes)
{
    return !QUtf8StringView(bytes).isValidUtf8() && tornTailAt(bytes) < 0;
}

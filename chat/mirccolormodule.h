#pragma once

#include <QColor>
#include <QList>
#include <QString>

class QPainter;

// Where the mIRC renderer draws. The renderer only needs a handful of drawing
// primitives, so it talks to this small interface instead of a QPainter: the
// widgets hand it a painter-backed one, tests hand it one that records the runs.
class mIRCGraphics
{
public:
    virtual ~mIRCGraphics() = default;

    // Width of the drawing area; the renderer stops once a run ends past it.
    virtual int Width() const = 0;
    virtual void SetStyle(bool bold, bool italic, bool underline) = 0;
    virtual void SetForeColor(const QColor& color) = 0;
    virtual void FillRect(int x, int y, int width, int height, const QColor& color) = 0;
    // Draws text with its baseline at y, on one line.
    virtual void DrawString(const QString& text, int x, int y) = 0;
    // Advance of text in the current font and style.
    virtual double StringWidth(const QString& text) const = 0;
};

// The production form: draws with a painter whose font the caller has set.
class mIRCPainterGraphics : public mIRCGraphics
{
public:
    mIRCPainterGraphics(QPainter& painter, int width);

    int Width() const override { return m_width; }
    void SetStyle(bool bold, bool italic, bool underline) override;
    void SetForeColor(const QColor& color) override;
    void FillRect(int x, int y, int width, int height, const QColor& color) override;
    void DrawString(const QString& text, int x, int y) override;
    double StringWidth(const QString& text) const override;

private:
    QPainter& m_painter;
    int m_width = 0;
};

// The inline formatting codes of mIRC: the colour table, the one-line renderer
// and the stripper.
//
//   02 bold, 03 colour (03 fg[,bg]), 04 hex colour (04 RRGGBB), 0F reset,
//   16 reverse (drawn as italic), 1D italic, 1F underline.
//
// A colour sequence is 03, a digit, then up to four digits or commas; the
// foreground number ends at two digits (a third digit is message text), so a
// one-digit foreground may be followed by a background of up to three digits.
// The stripper removes exactly the bytes the renderer takes as a sequence.
namespace mIRCColorModule {

constexpr char16_t kBold = 0x02;
constexpr char16_t kColor = 0x03;
constexpr char16_t kHexColor = 0x04;
constexpr char16_t kReset = 0x0F;
constexpr char16_t kReverse = 0x16;
constexpr char16_t kItalic = 0x1D;
constexpr char16_t kUnderline = 0x1F;

// The 99 colours, indices 0 to 98. Empty until mIRCColorCreateTable runs (the
// application builds it at start-up); the renderer builds it on first use when
// nobody did.
extern QList<QColor> mIRCColorTable;

void mIRCColorCreateTable();

// Whether text holds one of the codes that make it worth rendering or
// stripping: bold, colour, reverse or underline. Reset, italic and hex colour
// alone do not count.
bool HasmIRCStyles(const QString& text);

// Draws text on one line from x, with its first baseline at y. colorsOn false
// draws every run plain black, the codes still removed. Stops after the run
// that ends past the drawing area's width minus 4.
void rendermIRCColors(const QString& text, mIRCGraphics& g, int x, int y, bool colorsOn);

// Draws one run and returns its width, cut to a whole number. foreIndex -2
// selects hexColor; backIndex -1 means no background.
int emitmIRCColorsRun(mIRCGraphics& g, const QString& run, int x, int y, bool bold, bool italic, bool underline,
                      int foreIndex, int backIndex, bool colorsOn, const QColor& hexColor);

// text without its colour sequences, and with strip also without the bold,
// reset, reverse and underline codes. Italic (1D), hex colour (04) and every
// other byte are kept.
QString StripmIRCStyles(const QString& text, bool strip);

} // namespace mIRCColorModule

#pragma once

#include "irc/mirccodes.h"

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

// The inline formatting codes of mIRC: the colour table and the one-line
// renderer. The codes themselves, the colour sequence and the stripper live in
// irc/mirccodes.h, which the protocol uses too; they are named here as well.
//
// 16 reverse is drawn as italic. The stripper removes exactly the bytes the
// renderer takes as a sequence.
namespace mIRCColorModule {

using mIRCCodes::HasmIRCStyles;
using mIRCCodes::kBold;
using mIRCCodes::kColor;
using mIRCCodes::kHexColor;
using mIRCCodes::kItalic;
using mIRCCodes::kReset;
using mIRCCodes::kReverse;
using mIRCCodes::kUnderline;
using mIRCCodes::StripmIRCStyles;

// The 99 colours, indices 0 to 98. Empty until mIRCColorCreateTable runs (the
// application builds it at start-up); the renderer builds it on first use when
// nobody did.
extern QList<QColor> mIRCColorTable;

void mIRCColorCreateTable();

// Draws text on one line from x, with its first baseline at y; each line break
// (see LineBreaks) is drawn as a blank. colorsOn false draws every run plain
// black, the codes still removed. Stops after the run that ends past the
// drawing area's width minus 4.
void rendermIRCColors(const QString& text, mIRCGraphics& g, int x, int y, bool colorsOn);

// Draws one run and returns its width, cut to a whole number. foreIndex -2
// selects hexColor; backIndex -1 means no background.
int emitmIRCColorsRun(mIRCGraphics& g, const QString& run, int x, int y, bool bold, bool italic, bool underline,
                      int foreIndex, int backIndex, bool colorsOn, const QColor& hexColor);

} // namespace mIRCColorModule

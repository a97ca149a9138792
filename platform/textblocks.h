#pragma once

#include <QList>
#include <QTextBlockUserData>
#include <QTextLayout>

class QTextBlock;
class QTextDocument;

// What a text document keeps for each of its paragraphs (blocks).
namespace TextBlocks {

// A block's layout, or null when the block has none yet. Unlike
// QTextBlock::layout(), this never makes one.
QTextLayout* existingLayout(const QTextBlock& block);

// Sets the extra formats of a block's layout, as QTextLayout::setFormats()
// does, without telling the document: a layout given formats as it is about
// to be laid out has nothing for the views to lay out again. (Told, the
// document would take the block as changed at its next edit, together with
// all the text between the block and that edit.)
void setFormatsQuietly(QTextLayout* layout, const QList<QTextLayout::FormatRange>& formats);

// The user data of a block whose layout carries formats of its owner's that
// the owner puts on the layout again whenever the block is laid out.
struct FormatsOnLayout : QTextBlockUserData
{
    // Whether the formats are on the block's layout now.
    bool onLayout = false;
};

// Whether a block's layout keeps what it has shaped (its glyphs and their
// places) from one drawing to the next, or drops it once laid out and shapes
// the text again at each drawing, as Qt's layouts do. Keeping costs a few
// kilobytes a line; dropping frees them at once. A layout laid out before
// and told to keep is shaped at once: what it asks of its fonts is asked then.
void keepShaping(QTextLayout* layout, bool keep);

// A plain-text view's new width, made while one of these lives: the view
// clears every block's layout (and counts the block as one line), making a
// layout for each block that has none only to clear it. In a transcript of
// 100,000 blocks, of which the view lays out only those it shows, that was
// 100,000 layouts made at each width, to stay for as long as the transcript.
// Here every block without a layout, but for the last `spare` blocks, shares
// one empty layout while the width is set (the view lays out the blocks of
// its last page to set its scroll range: those keep their own), and has none
// again afterwards. Then the layouts of the blocks that hold no lines and
// nothing of their own (no extra formats but those of a FormatsOnLayout, no
// text being composed), blocks the view showed before and shows no more,
// are freed; asked for its layout again, such a block gets a new one.
class WidthChange
{
public:
    WidthChange(QTextDocument* doc, int spare);
    ~WidthChange();
    WidthChange(const WidthChange&) = delete;
    WidthChange& operator=(const WidthChange&) = delete;

private:
    QTextDocument* const doc;
};

} // namespace TextBlocks

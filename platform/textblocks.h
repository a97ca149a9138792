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

// While it lives, every block of a document without a layout, but for the
// last `spare` blocks, shares one empty layout. A plain-text view given a new
// width makes every block of its document a layout only to clear it (and to
// count the block as one line); in a transcript of 100,000 blocks, of which
// the view lays out only those it shows, that is 100,000 layouts made and
// freed at each width. Lent around the view's resize, the shared layout is
// cleared instead and each block has no layout again afterwards. The view
// lays out the blocks of its last page while it is resized, to set its
// scroll range: those of the last `spare` keep their own.
class LentLayouts
{
public:
    LentLayouts(QTextDocument* doc, int spare);
    ~LentLayouts();
    LentLayouts(const LentLayouts&) = delete;
    LentLayouts& operator=(const LentLayouts&) = delete;

private:
    QTextDocument* const doc;
    int lentTo = 0; // blocks lent to, from the first
};

// Frees the layouts of the blocks that hold no laid-out lines and nothing of
// their own (no extra formats but those of a FormatsOnLayout, no text being
// composed). A view given a new width makes a layout for every block of its
// document only to clear it; those of a transcript of many blocks would stay
// for as long as the transcript does, though nobody scrolls back to most of
// them. A block asked for its layout again gets a new one, as a block never
// laid out does.
void dropIdleLayouts(QTextDocument* doc);

} // namespace TextBlocks

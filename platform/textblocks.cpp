#include "platform/textblocks.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <malloc.h>
// Qt keeps a block's layout in the document's own data and frees it only with
// the block; the document's private header is the one way to see whether a
// block has one, and to free it sooner.
#include <private/qtextdocument_p.h>
#include <private/qtextengine_p.h>

namespace TextBlocks {

namespace {
constexpr int kManyLayouts = 4096;

const QTextBlockData* dataOf(const QTextBlock& block)
{
    const QTextDocumentPrivate* d = QTextDocumentPrivate::get(block);
    return d ? d->blockMap().fragment(block.fragmentIndex()) : nullptr;
}
} // namespace

QTextLayout* existingLayout(const QTextBlock& block)
{
    if (!block.isValid())
        return nullptr;
    const QTextBlockData* data = dataOf(block);
    return data ? data->layout : nullptr;
}

void setFormatsQuietly(QTextLayout* layout, const QList<QTextLayout::FormatRange>& formats)
{
    layout->engine()->setFormats(formats);
}

namespace {
// Never laid out: Qt only clears it, and it stays empty.
QTextLayout* lentLayout()
{
    static QTextLayout* const lent = new QTextLayout;
    return lent;
}

// Frees a block's layout when it holds no laid-out lines and nothing of its
// own (no extra formats but those of a FormatsOnLayout, no text being
// composed): a block asked for its layout again gets a new one, as a block
// never laid out does.
bool dropIfIdle(QTextBlockData* data)
{
    const QTextLayout* layout = data->layout;
    if (layout->lineCount() > 0 || !layout->preeditAreaText().isEmpty())
        return false;
    auto* remade = dynamic_cast<FormatsOnLayout*>(data->userData);
    if (data->userData && !remade)
        return false;
    if (!remade && !layout->formats().isEmpty())
        return false;
    if (remade)
        remade->onLayout = false;
    delete layout;
    data->layout = nullptr;
    return true;
}
} // namespace

void keepShaping(QTextLayout* layout, bool keep)
{
    // The layout blocks share while a width is set is never anyone's to keep.
    if (!layout || layout == lentLayout() || layout->cacheEnabled() == keep)
        return;
    layout->setCacheEnabled(keep);
    QTextEngine* engine = layout->engine();
    if (!keep) {
        engine->freeMemory(); // as a layout that keeps nothing does once laid out
        return;
    }
    // Laid out before and its shaping dropped: shaped now, as its next drawing
    // would (the lines stay as they are).
    if (layout->lineCount() > 0) {
        engine->itemize();
        for (int i = 0; i < engine->layoutData->items.size(); ++i) {
            if (!engine->layoutData->items.at(i).num_glyphs)
                engine->shape(i);
        }
    }
}

WidthChange::WidthChange(QTextDocument* doc, int spare) : doc(doc)
{
    QTextDocumentPrivate* d = doc ? QTextDocumentPrivate::get(doc) : nullptr;
    if (!d)
        return;
    QTextDocumentPrivate::BlockMap& blocks = d->blockMap();
    const int lentTo = blocks.numNodes() - qMax(0, spare);
    QTextLayout* const lent = lentLayout();
    int i = 0;
    for (uint n = blocks.firstNode(); n && i < lentTo; n = blocks.next(n), ++i) {
        QTextBlockData* data = blocks.fragment(n);
        if (!data->layout)
            data->layout = lent;
    }
}

WidthChange::~WidthChange()
{
    QTextDocumentPrivate* d = doc ? QTextDocumentPrivate::get(doc) : nullptr;
    if (!d)
        return;
    QTextDocumentPrivate::BlockMap& blocks = d->blockMap();
    QTextLayout* const lent = lentLayout();
    int freed = 0;
    for (uint n = blocks.firstNode(); n; n = blocks.next(n)) {
        QTextBlockData* data = blocks.fragment(n);
        if (data->layout == lent)
            data->layout = nullptr;
        else if (data->layout && dropIfIdle(data))
            ++freed;
    }
    // Should a block have been laid out in the shared layout after all, its
    // lines were another's: every block is counted anew as the view does
    // after a new width.
    if (lent->lineCount() > 0 || !lent->formats().isEmpty()) {
        lent->clearLayout();
        lent->clearFormats();
        doc->markContentsDirty(0, doc->characterCount());
    }
    // Many layouts freed at once (of blocks the view showed as it was
    // scrolled through) took mostly whole pages: given back to the system
    // rather than kept for the process.
    if (freed >= kManyLayouts)
        malloc_trim(0);
}

} // namespace TextBlocks

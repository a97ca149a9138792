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
} // namespace

LentLayouts::LentLayouts(QTextDocument* doc, int spare) : doc(doc)
{
    QTextDocumentPrivate* d = doc ? QTextDocumentPrivate::get(doc) : nullptr;
    if (!d)
        return;
    QTextDocumentPrivate::BlockMap& blocks = d->blockMap();
    lentTo = qMax(0, blocks.numNodes() - qMax(0, spare));
    QTextLayout* const lent = lentLayout();
    int i = 0;
    for (uint n = blocks.firstNode(); n && i < lentTo; n = blocks.next(n), ++i) {
        QTextBlockData* data = blocks.fragment(n);
        if (!data->layout)
            data->layout = lent;
    }
}

LentLayouts::~LentLayouts()
{
    if (lentTo == 0)
        return;
    QTextDocumentPrivate::BlockMap& blocks = QTextDocumentPrivate::get(doc)->blockMap();
    QTextLayout* const lent = lentLayout();
    for (uint n = blocks.firstNode(); n; n = blocks.next(n)) {
        QTextBlockData* data = blocks.fragment(n);
        if (data->layout == lent)
            data->layout = nullptr;
    }
    // Should a block have been laid out in the shared layout after all, its
    // lines were another's: every block is counted anew as the view does
    // after a new width.
    if (lent->lineCount() > 0 || !lent->formats().isEmpty()) {
        lent->clearLayout();
        lent->clearFormats();
        doc->markContentsDirty(0, doc->characterCount());
    }
}

void dropIdleLayouts(QTextDocument* doc)
{
    if (!doc)
        return;
    int freed = 0;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        const QTextBlockData* data = dataOf(block);
        const QTextLayout* layout = data ? data->layout : nullptr;
        if (!layout || layout->lineCount() > 0 || !layout->preeditAreaText().isEmpty())
            continue;
        auto* remade = dynamic_cast<FormatsOnLayout*>(data->userData);
        if (data->userData && !remade)
            continue;
        if (!remade && !layout->formats().isEmpty())
            continue;
        if (remade)
            remade->onLayout = false;
        delete layout;
        data->layout = nullptr;
        ++freed;
    }
    // The layouts were made together, so what they took is mostly whole
    // pages: given back to the system rather than kept for the process.
    if (freed >= kManyLayouts)
        malloc_trim(0);
}

} // namespace TextBlocks

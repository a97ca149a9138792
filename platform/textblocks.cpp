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

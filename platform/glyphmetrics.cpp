#include "platform/glyphmetrics.h"

#include <QFont>
#include <vector>
// The switch that makes a FreeType font keep its glyphs is a member of Qt's
// FreeType font engine; the private headers are the one way to reach it.
#include <private/qfont_p.h>
#include <private/qfontengine_ft_p.h>

namespace GlyphMetrics {
namespace {
// The engine's switch, reached as a class made from it may reach it.
struct CacheSwitch : QFontEngineFT
{
    static constexpr bool QFontEngineFT::*flag = &CacheSwitch::cacheEnabled;
};

// The engines that keep their measures while a Kept lives. Each holds a
// reference of ours, so that none is freed while listed: Qt's font cache
// frees an engine nobody refers to, and one at each size in use is few.
std::vector<QFontEngineFT*>& engines()
{
    static std::vector<QFontEngineFT*> list;
    return list;
}

int depth = 0;

void add(QFontEngine* engine)
{
    if (!engine || engine->type() != QFontEngine::Freetype)
        return;
    auto* ft = static_cast<QFontEngineFT*>(engine);
    // Only the fonts Qt does not keep on its own: bitmaps that are scaled.
    if (!ft->isScalableBitmap() || ft->*CacheSwitch::flag)
        return;
    std::vector<QFontEngineFT*>& list = engines();
    if (std::find(list.begin(), list.end(), ft) != list.end())
        return;
    ft->ref.ref();
    list.push_back(ft);
    ft->*CacheSwitch::flag = depth > 0;
}
} // namespace

void keepFor(const QFont& colourFont)
{
    add(QFontPrivate::get(colourFont)->engineForScript(QChar::Script_Common));
}

Kept::Kept()
{
    if (depth++ == 0) {
        for (QFontEngineFT* e : engines())
            e->*CacheSwitch::flag = true;
    }
}

Kept::~Kept()
{
    if (--depth == 0) {
        for (QFontEngineFT* e : engines())
            e->*CacheSwitch::flag = false;
    }
}

} // namespace GlyphMetrics

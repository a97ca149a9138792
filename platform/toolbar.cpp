#include "platform/toolbar.h"

#include "platform/controls.h"
#include "platform/fonts.h"
#include "platform/linebreaks.h"
#include "platform/waiting.h"

#include <QAction>
#include <QActionGroup>
#include <QKeyEvent>
#include <QToolButton>
#include <QWidgetAction>

namespace {
// Toolbar captions come from outside at times (channel names): '&' must show,
// and a caption is one line.
QString shownText(const QString& caption)
{
    QString s = LineBreaks::asOneLine(caption);
    s.replace(QLatin1Char('&'), QLatin1String("&&"));
    return s;
}

// The strip of a toolbar's middle buttons: a toolbar inside the toolbar,
// drawn as part of it (no panel of its own), that may be given less room than
// its buttons want; what does not fit goes behind its arrow.
class MiddleStrip final : public QToolBar
{
public:
    explicit MiddleStrip(QToolBar* owner) : QToolBar(owner)
    {
        setMovable(false);
        setFloatable(false);
        setContextMenuPolicy(Qt::PreventContextMenu);
        setToolButtonStyle(owner->toolButtonStyle());
        setIconSize(owner->iconSize());
        connect(owner, &QToolBar::toolButtonStyleChanged, this, &QToolBar::setToolButtonStyle);
        connect(owner, &QToolBar::iconSizeChanged, this, &QToolBar::setIconSize);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }

protected:
    void paintEvent(QPaintEvent*) override {}
};
} // namespace

// ---------------------------------------------------------------- ToolButton

ToolButton::ToolButton(Toolbar* bar, Style s) : QObject(bar), owner(bar), kind(s) {}

void ToolButton::setCaption(const QString& text)
{
    caption = text;
    if (kind != FlexibleSpace && act)
        act->setText(shownText(text));
}

void ToolButton::setIcon(const QIcon& i)
{
    icon = i;
    if (kind != FlexibleSpace && act)
        act->setIcon(i);
}

bool ToolButton::Enabled() const
{
    return act ? act->isEnabled() : false;
}

void ToolButton::setEnabled(bool on)
{
    if (act)
        act->setEnabled(on);
}

bool ToolButton::Pushed() const
{
    return kind == ToggleStyle && act && act->isChecked();
}

void ToolButton::setPushed(bool on)
{
    if (kind == ToggleStyle && act)
        act->setChecked(on);
}

QToolButton* ToolButton::button() const
{
    if (kind == FlexibleSpace || !act || !holderBar)
        return nullptr;
    return qobject_cast<QToolButton*>(holderBar->widgetForAction(act));
}

// ---------------------------------------------------------------- Toolbar

Toolbar::Toolbar(QWidget* parent) : QToolBar(parent), toggles(new QActionGroup(this))
{
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setIconSize(QSize(32, 32));
    setContextMenuPolicy(Qt::PreventContextMenu);
    toggles->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
}

Toolbar::~Toolbar() = default;

ToolButton* Toolbar::addButton(const QString& caption, const QIcon& icon, ToolButton::Style style, const QString& name)
{
    return insertItem(Count(), style, caption, icon, name);
}

ToolButton* Toolbar::addFlexibleSpace()
{
    return insertItem(Count(), ToolButton::FlexibleSpace, {}, {}, {});
}

ToolButton* Toolbar::insertButton(int index, const QString& caption, const QIcon& icon, ToolButton::Style style,
                                  const QString& name)
{
    return insertItem(index, style, caption, icon, name);
}

ToolButton* Toolbar::insertFlexibleSpace(int index)
{
    return insertItem(index, ToolButton::FlexibleSpace, {}, {}, {});
}

ToolButton* Toolbar::insertItem(int index, ToolButton::Style style, const QString& caption, const QIcon& icon,
                                const QString& name)
{
    if (index < 0 || index > Count())
        index = Count();
    auto* item = new ToolButton(this, style);
    item->caption = caption;
    item->icon = icon;
    item->name = style == ToolButton::FlexibleSpace ? QString() : (name.isEmpty() ? caption : name);

    QToolBar* holder = style == ToolButton::FlexibleSpace ? this : stripFor(index);
    // Before the item now at index, when that one is shown by the same toolbar.
    QAction* before = nullptr;
    if (index < Count() && items[size_t(index)]->holderBar == holder)
        before = items[size_t(index)]->act;
    else if (holder == this && strip && index < Count() && items[size_t(index)]->holderBar == strip)
        before = stripAction;
    item->holderBar = holder;
    if (style == ToolButton::FlexibleSpace) {
        auto* spacer = new QWidget(this);
        spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        item->act = insertWidget(before, spacer);
    } else {
        auto* a = new QAction(icon, shownText(caption), this);
        if (style == ToolButton::ToggleStyle) {
            a->setCheckable(true);
            toggles->addAction(a);
        }
        connect(a, &QAction::triggered, item, [this, item] { Event_Action(*item); });
        holder->insertAction(before, a);
        // A room's caption may hold emoji.
        Fonts::colourEmojiIn(qobject_cast<QToolButton*>(holder->widgetForAction(a)));
        item->act = a;
    }
    items.insert(items.begin() + index, item);
    if (stripAction)
        stripAction->setVisible(!strip->actions().isEmpty());
    applyFocusPolicy(item);
    return item;
}

QToolBar* Toolbar::stripFor(int index)
{
    if (!middleOverflows)
        return this;
    int first = -1;
    int last = -1;
    for (int i = 0; i < Count(); ++i) {
        if (items[size_t(i)]->kind == ToolButton::FlexibleSpace) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    if (first < 0 || last == first || index <= first || index > last)
        return this;
    if (!strip) {
        strip = new MiddleStrip(this);
        stripAction = insertWidget(items[size_t(last)]->act, strip);
    }
    return strip;
}

void Toolbar::removeItem(int index)
{
    if (index < 0 || index >= Count())
        return;
    ToolButton* item = items[size_t(index)];
    items.erase(items.begin() + index);
    if (item->act) {
        if (item->holderBar)
            item->holderBar->removeAction(item->act);
        if (item->kind != ToolButton::FlexibleSpace)
            toggles->removeAction(item->act);
        Waiting::deleteLater(item->act);
        item->act = nullptr;
    }
    // The item goes with what it stood for (a room's button, with its badge).
    // Until control is back in the event loop it stays detached and disabled,
    // as the code that removed it (or a click's handler) may still hold it;
    // whoever keeps it longer holds it in a QPointer.
    item->owner = nullptr;
    item->holderBar = nullptr;
    Waiting::deleteLater(item);
    if (stripAction)
        stripAction->setVisible(!strip->actions().isEmpty());
}

void Toolbar::removeItem(ToolButton* item)
{
    removeItem(indexOf(item));
}

ToolButton* Toolbar::item(int index) const
{
    return index >= 0 && index < Count() ? items[size_t(index)] : nullptr;
}

int Toolbar::indexOf(const ToolButton* item) const
{
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == item)
            return int(i);
    return -1;
}

ToolButton* Toolbar::itemNamed(const QString& name) const
{
    for (ToolButton* b : items)
        if (b->kind != ToolButton::FlexibleSpace && b->name.compare(name, Qt::CaseInsensitive) == 0)
            return b;
    return nullptr;
}

bool Toolbar::click(const QString& name)
{
    return click(itemNamed(name));
}

bool Toolbar::click(ToolButton* item)
{
    if (!item || indexOf(item) < 0 || item->kind == ToolButton::FlexibleSpace || !item->act || !item->act->isEnabled())
        return false;
    item->act->trigger();
    return true;
}

void Toolbar::setButtonsTakeFocus(bool on)
{
    focusable = on;
    for (ToolButton* item : items)
        applyFocusPolicy(item);
}

void Toolbar::applyFocusPolicy(ToolButton* item)
{
    QToolButton* b = item->button();
    if (!b)
        return;
    // By Tab only: a click on a button leaves the keyboard where it was.
    b->setFocusPolicy(focusable ? Qt::TabFocus : Qt::NoFocus);
    if (focusable)
        b->installEventFilter(this);
    else
        b->removeEventFilter(this);
}

bool Toolbar::eventFilter(QObject* watched, QEvent* e)
{
    auto* b = qobject_cast<QToolButton*>(watched);
    if (b && focusable && e->type() == QEvent::KeyPress && pressByReturn(b, static_cast<QKeyEvent*>(e)))
        return true;
    if (b && focusable && e->type() == QEvent::Paint && b->hasFocus()) {
        // The button paints itself first; the ring goes over it.
        static_cast<QObject*>(b)->event(e);
        paintButtonFocusRing(b, 1);
        return true;
    }
    return QToolBar::eventFilter(watched, e);
}

void Toolbar::Event_Action(ToolButton& item)
{
    if (Action)
        run([&] { Action(*this, item); });
}

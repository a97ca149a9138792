#include "platform/control.h"

#include "platform/fonts.h"
#include "platform/guard.h"
#include "platform/window.h"

#include <QKeyEvent>
#include <QWidget>

Control::~Control() = default;

QRect Control::bounds() const
{
    auto* self = const_cast<Control*>(this);
    if (owner)
        return owner->boundsOf(self->asWidget());
    return self->asWidget()->geometry();
}

void Control::setBounds(const QRect& r)
{
    if (owner)
        owner->setBoundsOf(asWidget(), r);
    else
        asWidget()->setGeometry(r);
}

int Control::rowsBeyondLayout(const QSize&)
{
    return 0;
}

void Control::placeAgain()
{
    if (owner)
        owner->placeAgain(asWidget());
}

void Control::setLeft(int x)
{
    QRect r = bounds();
    r.moveLeft(x);
    setBounds(r);
}

void Control::setTop(int y)
{
    QRect r = bounds();
    r.moveTop(y);
    setBounds(r);
}

void Control::setWidth(int w)
{
    QRect r = bounds();
    r.setWidth(w);
    setBounds(r);
}

void Control::setHeight(int h)
{
    QRect r = bounds();
    r.setHeight(h);
    setBounds(r);
}

void Control::setFontNamed(const QString& fontName, qreal pixelSize, bool bold)
{
    QFont f = Fonts::named(fontName, pixelSize);
    f.setBold(bold);
    asWidget()->setFont(f);
}

void Control::setHelpTag(const QString& text)
{
    asWidget()->setToolTip(plainToolTip(text));
}

QString Control::plainToolTip(const QString& text)
{
    if (text.isEmpty())
        return {};
    QString html = text.toHtmlEscaped();
    html.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
    html.replace(QLatin1Char('\r'), QLatin1String("<br>"));
    html.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    // <qt> makes Qt take it as rich text, which is now only escaped characters.
    return QLatin1String("<qt><p style=\"white-space:pre\">") + html + QLatin1String("</p></qt>");
}

QString Control::keyText(const QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Return:
        return QStringLiteral("\r");
    case Qt::Key_Enter:
        return QString(QChar(3));
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return QStringLiteral("\t");
    case Qt::Key_Escape:
        return QString(QChar(27));
    case Qt::Key_Backspace:
        return QString(QChar(8));
    case Qt::Key_Delete:
        return QString(QChar(127));
    case Qt::Key_Left:
        return QString(QChar(28));
    case Qt::Key_Right:
        return QString(QChar(29));
    case Qt::Key_Up:
        return QString(QChar(30));
    case Qt::Key_Down:
        return QString(QChar(31));
    case Qt::Key_Home:
        return QString(QChar(1));
    case Qt::Key_End:
        return QString(QChar(4));
    case Qt::Key_PageUp:
        return QString(QChar(11));
    case Qt::Key_PageDown:
        return QString(QChar(12));
    default:
        return e->text();
    }
}

void Control::run(const std::function<void()>& f)
{
    Guard::runGuarded(f);
}

bool Control::runBool(const std::function<bool()>& f)
{
    bool result = false;
    if (!Guard::runGuarded([&] { result = f(); }))
        return false;
    return result;
}

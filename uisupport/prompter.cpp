#include "uisupport/prompter.h"

#include "chat/extendedfield.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/menus.h"
#include "uisupport/resources.h"

#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <limits>

namespace {

constexpr int kWidth = 428;
constexpr int kHeight = 127;

// The layout of the dialog at its narrowest; the label and the field stretch
// with the width, the buttons keep their distance to the right edge.
constexpr QRect kPromptRect(104, 15, 300, 34);
constexpr QRect kFieldRect(104, 55, 300, 22);
constexpr QRect kOkRect(335, 87, 69, 20);
constexpr QRect kCancelRect(254, 87, 69, 20);
constexpr QRect kIconRect(24, 15, 64, 64);

constexpr unsigned kStretch = Edge::L | Edge::T | Edge::R;
constexpr unsigned kFollowRight = Edge::T | Edge::R;

} // namespace

Prompter::Prompter(bool password, QWidget* parentWindow) : KWindow(parentWindow), passwordMode(password)
{
    // The caller owns the dialog and reads it after it has closed.
    setAttribute(Qt::WA_DeleteOnClose, false);

    Properties props;
    props.frame = Frame::Sheet;
    props.width = kWidth;
    props.height = kHeight;
    props.minWidth = kWidth;
    props.minHeight = kHeight;
    props.maxWidth = 32000;
    props.maxHeight = kHeight;
    props.resizable = true;
    applyProperties(props);

    const auto rowOf = [](const char* name, ControlMaker kind, const QRect& r, unsigned edges) {
        return LayoutRow{QString::fromLatin1(name), std::move(kind), r.left(), r.top(), r.width(), r.height(), edges};
    };
    const ControlMaker fieldKind =
        password ? ControlMaker(Kind::TextField) : ControlMaker(ControlMaker::of<ExtendedField>());
    buildControls({
        rowOf("Prompt", Kind::Label, kPromptRect, kStretch),
        rowOf("EditField1", fieldKind, kFieldRect, kStretch),
        rowOf("PushButton1", Kind::PushButton, kOkRect, kFollowRight),
        rowOf("PushButton2", Kind::PushButton, kCancelRect, kFollowRight),
        rowOf("Canvas1", Kind::Canvas, kIconRect, Edge::L | Edge::T),
    });

    Label* label = Prompt();
    label->setMultiline(true);
    label->setSelectable(false);
    label->setFontNamed(QStringLiteral("System"));
    label->setTextAlign(Qt::AlignLeft);
    label->setText(QString());

    if (ExtendedField* f = EditField1()) {
        f->setMultiline(false);
        f->setBorder(true);
        f->setStyled(false);
        // Tab is no text here; the focus rule below brings the focus back.
        f->setTabMovesFocus(true);
        f->setLimitText(0);
        f->LostFocus = [this](TextArea&) { EditField1_LostFocus(); };
        // The Edit menu reaches the field while it has the focus.
        QPointer<ExtendedField> guarded(f);
        Menus& menus = Menus::instance();
        menus.bind(f, QStringLiteral("EditSelectAll"),
                   [guarded] { return guarded && guarded->EditSelectAll_Action(); });
        menus.bind(f, QStringLiteral("EditFind"), [guarded] { return guarded && guarded->EditFind_Action(); });
        menus.setEnableRule(f, [guarded] {
            if (!guarded)
                return;
            guarded->Event_EnableMenuItems([](const QString& name) {
                if (MenuItem* item = Menus::instance().item(name))
                    item->setEnabled(true);
            });
        });
    } else if (TextField* f = PasswordField()) {
        f->setPassword(true);
        f->setBorder(true);
        f->setLimitText(0);
        f->LostFocus = [this](TextField&) { EditField1_LostFocus(); };
    }

    PushButton* ok = PushButton1();
    ok->setText(QStringLiteral("OK"));
    ok->setDefault(true);
    ok->Action = [this](PushButton&) { PushButton1_Action(); };

    PushButton* cancel = PushButton2();
    cancel->setText(QStringLiteral("Cancel"));
    cancel->setCancel(true);
    cancel->Action = [this](PushButton&) { PushButton2_Action(); };

    Canvas* icon = Canvas1();
    icon->setAcceptFocus(false);
    icon->Paint = [this](Canvas& c, QPainter& p) { Canvas1_Paint(c, p); };

    // First in tab order among the controls that take the focus.
    setFocusProxy(field());
    field()->setFocus(Qt::OtherFocusReason);

    openWindow();
}

// ---------------------------------------------------------------- controls

Label* Prompter::Prompt() const
{
    return control<Label>(QStringLiteral("Prompt"));
}

ExtendedField* Prompter::EditField1() const
{
    return control<ExtendedField>(QStringLiteral("EditField1"));
}

TextField* Prompter::PasswordField() const
{
    return control<TextField>(QStringLiteral("EditField1"));
}

PushButton* Prompter::PushButton1() const
{
    return control<PushButton>(QStringLiteral("PushButton1"));
}

PushButton* Prompter::PushButton2() const
{
    return control<PushButton>(QStringLiteral("PushButton2"));
}

Canvas* Prompter::Canvas1() const
{
    return control<Canvas>(QStringLiteral("Canvas1"));
}

QWidget* Prompter::field() const
{
    return findControl(QStringLiteral("EditField1"));
}

QString Prompter::fieldText() const
{
    if (ExtendedField* f = EditField1())
        return f->Text();
    if (TextField* f = PasswordField())
        return f->text();
    return QString();
}

void Prompter::setFieldText(const QString& text)
{
    if (ExtendedField* f = EditField1()) {
        f->setText(text);
        f->setSelection(f->textLength(), 0);
    } else if (TextField* f = PasswordField()) {
        f->setText(text);
    }
}

void Prompter::setFieldLimit(int maxLength)
{
    if (ExtendedField* f = EditField1())
        f->setLimitText(maxLength);
    else if (TextField* f = PasswordField())
        f->setLimitText(maxLength);
}

void Prompter::setFieldRefusesBlanks(bool on)
{
    if (ExtendedField* f = EditField1())
        f->setRefusesBlanks(on);
}

// ---------------------------------------------------------------- handlers

void Prompter::EditField1_LostFocus()
{
    // Taking the focus back inside the focus change that took it away confuses
    // Qt's bookkeeping, so it is handed back once that change is over. Losing
    // it to another window or a pop-up needs nothing: the field is still the
    // dialog's focus widget and gets the focus again with the dialog.
    QPointer<QWidget> f(field());
    QTimer::singleShot(0, this, [this, f] {
        if (f && isVisible() && focusWidget() != f)
            f->setFocus(Qt::OtherFocusReason);
    });
}

void Prompter::PushButton1_Action()
{
    didit = true;
    hide();
}

void Prompter::PushButton2_Action()
{
    didit = false;
    hide();
}

void Prompter::Canvas1_Paint(Canvas& canvas, QPainter& p)
{
    const QImage icon = newappicon();
    if (icon.isNull())
        return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRect(0, 0, canvas.width(), canvas.height()), icon);
}

// ---------------------------------------------------------------- running

bool Prompter::ask(const QString& message, QString* text, const QString& title, int maxLength, bool password,
                   QWidget* parent, Dialogs::Answer answer)
{
    // Held weakly: should anything destroy the dialog while it is up, the
    // answer is Cancel rather than a dangling pointer. Application-modal, as
    // the Qt prompt is; parent is the window it is asked for, and when that
    // window goes the dialog is answered with Cancel, as every box is.
    QPointer<Prompter> dialog = new Prompter(password);
    dialog->setTitle(title);
    dialog->Prompt()->setText(message);
    dialog->setFieldRefusesBlanks(answer == Dialogs::Answer::Word);
    dialog->setFieldText(text ? *text : QString());
    if (maxLength > 0)
        dialog->setFieldLimit(maxLength);

    if (!dialog->showModal(parent) || !dialog)
        return false;

    const bool confirmed = dialog->didit;
    const QString typed = dialog->fieldText();
    dialog->close();
    delete dialog.data();
    if (confirmed && text)
        *text = typed;
    return confirmed;
}

void Prompter::install()
{
    QtDialogs::setPromptImplementation(&Prompter::ask);
}

// ---------------------------------------------------------------- Methods

namespace Methods {

bool Prompt(const QString& prompt, const QString& initialText, const QString& title, qint64 maxLength, QString& result,
            bool password, QWidget* window, Dialogs::Answer answer)
{
    Prompter::install();
    // Beyond what an int holds there is no practical limit; a negative one is
    // no limit either.
    const int limit = maxLength > 0 && maxLength <= std::numeric_limits<int>::max() ? int(maxLength) : 0;
    QString text = initialText;
    if (!Dialogs::instance().prompt(prompt, &text, title, limit, password, window, answer))
        return false;
    result = text;
    return true;
}

} // namespace Methods

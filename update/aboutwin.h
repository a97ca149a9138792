#pragma once

#include "platform/singlewindow.h"
#include "platform/window.h"

#include <QPoint>
#include <QSize>

class Canvas;
class Label;
class QPainter;

// The About window: the application icon, its name and its short version. An
// ordinary window, not modal; File > Close or the close button close it. At
// most one is open: instance() hands out the open one or makes a new one.
class AboutWIN : public KWindow, public SingleWindow<AboutWIN>
{
    Q_OBJECT
    friend class SingleWindow<AboutWIN>;

public:
    // Where the window goes on a screen of the given size: centred across,
    // standing above the middle (the screen's height divided by 3.1 is where its
    // middle goes). Each coordinate is cut toward zero.
    static QPoint placement(const QSize& screen, const QSize& window);

    // --- Controls ---
    Canvas* Canvas1() const;
    Label* StaticText1() const;
    Label* StaticText2() const;

    // --- Handlers ---
    void Canvas1_Paint(Canvas& canvas, QPainter& p);
    void StaticText2_Open(Label& label);
    void AddMenuHandlers();
    bool FileClose_Action();

    // --- Window events ---
    void Event_Open() override;
    void Event_Close() override;
    void Event_EnableMenuItems() override;

private:
    AboutWIN();
};

#pragma once

#include <QObject>
#include <functional>

class QTimer;

// A main-thread timer in the shape the program uses: a period in milliseconds,
// a mode (off, single, multiple) and an Action handler. The handler runs guarded.
class Timer : public QObject
{
    Q_OBJECT
public:
    enum Mode
    {
        ModeOff = 0,
        ModeSingle = 1,
        ModeMultiple = 2
    };
    explicit Timer(QObject* parent = nullptr);

    std::function<void(Timer&)> Action;

    int Period = 1000;
    void setMode(Mode m);
    Mode mode() const { return currentMode; }
    void Reset(); // restarts the period when running
    bool isRunning() const;

private:
    QTimer* timer;
    Mode currentMode = ModeOff;
};

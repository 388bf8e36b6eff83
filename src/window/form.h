#pragma once
// A form: one window of the program, loaded from its design, with the events,
// drawing and services its handlers use.
//
// Lifecycle. The form object lives for the whole program; its window, controls
// and timers live from a load to the next unload, while the variables of the
// form object survive. Initialize is raised once per form object, Load at each
// load, Activate once each time the form is shown after a load (never when a
// dialog closes or the window regains focus). Touching a control of an
// unloaded form loads it first, so Load runs to its end at that moment.
//
// Dispatch. Every event from the window reaches its handler through raise(),
// which reports a run-time error and ends the program, and makes End of the
// test platform observable.

#include "design.h"
#include "formwindow.h"
#include "platform.h"
#include "runtime.h"

#include <QImage>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace kit {

class ClientArea;
class Control;
class FormWindow;

// Scale modes.
inline constexpr int scaleUser = 0;
inline constexpr int scaleTwips = 1;
inline constexpr int scalePoints = 2;
inline constexpr int scalePixels = 3;
// Window states.
inline constexpr int stateNormal = 0;
inline constexpr int stateMinimised = 1;
inline constexpr int stateMaximised = 2;
// Line option: a box filled with the line's colour.
inline constexpr int lineFilledBox = 38;
// Draw styles: a pen centred on the line, no pen, a pen kept inside a box.
inline constexpr int drawSolid = 0;
inline constexpr int drawTransparent = 5;
inline constexpr int drawInsideSolid = 6;
// Draw mode: the pen's colour replaces what lies beneath; modes 1 to 16
// combine pen and background bit by bit as the 16 binary raster operations.
inline constexpr int drawCopyPen = 13;

class Form {
public:
    Form(Platform& platform, const FormDesign& design);
    virtual ~Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    // The program's start with this form as its start-up form: Initialize,
    // then Show, as one dispatch.
    void start();

    void initialize();
    void show();
    void unload();
    bool isLoaded() const { return m_window != nullptr; }
    void ensureLoaded();

    // --- Properties of the form
    void setCaption(const QString& caption);
    QString caption();
    int windowState();
    // The outer width of the window in twips.
    Single width();

    // --- Drawing. With AutoRedraw the drawing goes into the persistent image,
    // which the window shows and restores.
    void setAutoRedraw(bool on);
    bool autoRedraw() const { return m_autoRedraw; }
    void setDrawStyle(int style);
    int drawStyle() const { return m_drawStyle; }
    void setDrawMode(int mode);
    int drawMode() const { return m_drawMode; }
    void setDrawWidth(int width);
    int drawWidth() const { return m_drawWidth; }
    // Modes 1 to 3 fix the unit (twips, points, pixels) and count the client
    // area in it; setting ScaleHeight turns the scale into a user scale of
    // that many units high, keeping the present count of units across.
    void setScaleMode(int mode);
    int scaleMode() const { return m_scaleMode; }
    void setScaleHeight(Single height);
    Single scaleHeight();
    Single scaleWidth();
    // Draws from (x1, y1) to (x2, y2) in the current scale; lineFilledBox
    // fills the box between the two corners, combined with what lies beneath
    // by the DrawMode. A pen wider than a pixel that is not inside solid lies
    // centred on the box's edges, so the box grows by half the DrawWidth.
    void line(Single x1, Single y1, Single x2, Single y2, Colour colour, int option);
    const QImage& image() const { return m_image; }

    // Conversions between the current scale and logical pixels of the client
    // area.
    double toPixelsX(Single x);
    double toPixelsY(Single y);
    Single fromPixelsX(double px);
    Single fromPixelsY(double py);

    // --- Dialogs and program control. A box given no title shows the
    // application's title. Every box is centred on the window while the
    // window is shown, and on the screen otherwise.
    int msgBox(const QString& prompt, int buttons = mbOkOnly, const QString& title = {});
    QString inputBox(const QString& prompt, const QString& title = {});
    // Runs work once the next box has been drawn, while it waits for the
    // player (see FormWindow::whileNextBoxWaits): work the code after the box
    // would do, done in the player's time. It may not run at all, so the code
    // after the box must do it itself when it has not run.
    void whileNextBoxWaits(std::function<void()> work);
    [[noreturn]] void end(int status = 0);
    const QString& appPath() const { return m_platform.appPath; }
    Single rnd() { return m_platform.random->rnd(); }
    void randomize() { m_platform.random->randomize(); }
    void randomize(Integer v) { m_platform.random->randomize(v); }
    // Starts a wave file given by a path with backslashes; returns at once. A
    // path that begins with appPath() keeps that folder as it is.
    void playSound(const QString& path);
    QString windowsDirectory();
    Platform& platform() { return m_platform; }

    // Runs an event handler. A run-time error is reported and ends the
    // program. After End (on a test platform) no further handler runs.
    void raise(const std::function<void()>& handler);
    bool hasEnded() const { return m_endStatus.has_value(); }
    int endStatus() const { return m_endStatus.value_or(-1); }

    // --- The live window (null while unloaded).
    FormWindow* window() const { return m_window; }
    ClientArea* clientArea() const;
    const FormDesign& design() const { return m_design; }

    // Called by the window.
    void windowClicked();
    void windowResized();
    void windowClosing();
    void clientResized();

    void registerControl(Control* control);

    static constexpr const char* applicationTitle = "Quorvia";

protected:
    virtual void Form_Initialize() {}
    virtual void Form_Load() {}
    virtual void Form_Activate() {}
    virtual void Form_Resize() {}
    virtual void Form_Click() {}

private:
    void load();
    QWidget* boxOwner() const;
    void build();
    void resetScale();
    QSize clientSize() const;
    void growImage();
    void reportError(const RuntimeError& error);
    double unitsPerPixel(int mode) const;

    Platform& m_platform;
    const FormDesign& m_design;
    std::vector<Control*> m_controls;
    QPointer<FormWindow> m_window;
    bool m_initialized = false;
    bool m_activatePending = false;
    int m_depth = 0;
    std::optional<int> m_endStatus;

    bool m_autoRedraw = false;
    int m_drawStyle = 0;
    int m_drawMode = 13;
    int m_drawWidth = 1;
    int m_scaleMode = scaleTwips;
    Single m_scaleWidth = 0;
    Single m_scaleHeight = 0;
    QImage m_image;
    // A screen update of the client area is waiting in the event queue.
    bool m_updateQueued = false;
};

} // namespace kit

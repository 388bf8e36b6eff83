#pragma once
// A form: one window of the program, loaded from its design, with the events,
// drawing and services its handlers use. The window is built by FormBuilder
// and drawn on through the form's Canvas; the form holds their life and the
// dispatch of its handlers.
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

#include "canvas.h"
#include "design.h"
#include "formwindow.h"
#include "platform.h"
#include "runtime.h"
#include "twipscale.h"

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

// Window states.
inline constexpr int stateNormal = 0;
inline constexpr int stateMinimised = 1;
inline constexpr int stateMaximised = 2;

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

    // --- Drawing, on the form's canvas (see Canvas); setting anything, and
    // reading the scale, loads the form first.
    void setAutoRedraw(bool on);
    bool autoRedraw() const { return m_canvas.autoRedraw(); }
    void setDrawStyle(int style);
    int drawStyle() const { return m_canvas.drawStyle(); }
    void setDrawMode(int mode);
    int drawMode() const { return m_canvas.drawMode(); }
    void setDrawWidth(int width);
    int drawWidth() const { return m_canvas.drawWidth(); }
    void setScaleMode(int mode);
    int scaleMode() const { return m_canvas.scaleMode(); }
    void setScaleHeight(Single height);
    Single scaleHeight();
    Single scaleWidth();
    void line(Single x1, Single y1, Single x2, Single y2, Colour colour, int option);
    const QImage& image() const { return m_canvas.image(); }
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
    // The window's screen, that screen's available area or the window's
    // device pixel ratio changed: the form is drawn again at the scale that
    // fits there (see FormBuilder::refit).
    void screenChanged();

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
    void reportError(const RuntimeError& error);

    Platform& m_platform;
    const FormDesign& m_design;
    TwipScale m_twips;
    std::vector<Control*> m_controls;
    QPointer<FormWindow> m_window;
    bool m_initialized = false;
    bool m_activatePending = false;
    int m_depth = 0;
    std::optional<int> m_endStatus;

    Canvas m_canvas{m_design, m_twips};
};

} // namespace kit

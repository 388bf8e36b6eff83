#pragma once
// The top-level window of a loaded form: its menu bar and its client area.

#include <QMainWindow>
#include <QPointer>
#include <QScreen>

#include <functional>
#include <vector>

namespace kit {

class ClientArea;
class Form;

class FormWindow final : public QMainWindow {
    Q_OBJECT
public:
    FormWindow(Form& form, QWidget* parent = nullptr);
    ClientArea* clientArea() const { return m_client; }
    // Work on the look of the window that no box needs and that costs time
    // to do (fonts a widget lays its text out with, pictures, pointers): it
    // runs when the look is finished, at once once it is.
    void finishLater(std::function<void()> work);
    // Finishes the look: the work given for later, then the sizes of the
    // AutoSize labels whose captions came while the window was not on
    // screen. Done when the first box after the window's building has been
    // drawn, and each time the window shows.
    void finishLook();
    // Work that runs, queued, once the next box (any top-level window but
    // this one) has been drawn, while that box waits for the player. It does
    // not run if no box is drawn: a box can be answered before it is drawn.
    void whileNextBoxWaits(std::function<void()> work);
    // Closes the menus open over the window, submenus too; the popups of
    // other windows stay open.
    void closePopups();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The box open over the window, if any (the top one of the program's
    // modal boxes).
    QWidget* boxOpen() const;
    // Watches the window's screen, and that screen's size, available area
    // and dots per inch, for a change that can call for another scale; the
    // form is drawn again once for a run of them.
    void watchScreen(QScreen* screen);
    void refitLater();

    Form& m_form;
    ClientArea* m_client;
    bool m_lookFinished = false;
    bool m_screenWatched = false;
    bool m_refitQueued = false;
    QPointer<QScreen> m_screen;
    std::vector<std::function<void()>> m_later;
    std::vector<std::function<void()>> m_boxWork;
};

} // namespace kit

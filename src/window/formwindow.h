#pragma once
// The top-level window of a loaded form: its menu bar and its client area.

#include <QFont>
#include <QMainWindow>
#include <QPointer>

#include <utility>
#include <vector>

namespace kit {

class ClientArea;
class Form;

class FormWindow final : public QMainWindow {
    Q_OBJECT
public:
    FormWindow(Form& form, QWidget* parent = nullptr);
    ClientArea* clientArea() const { return m_client; }
    // Gives the widget its font once the window's text is measured (at once
    // after that): a widget that lays out its text on a font change would
    // otherwise read the font's file while the window is being built.
    void setFontLater(QWidget* widget, const QFont& font);
    // Measures the window's text: the fonts given for later, the sizes of
    // the AutoSize labels whose captions came while the window was not on
    // screen. Done when the first box after the window's building has been
    // drawn, and each time the window shows.
    void measureText();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Form& m_form;
    ClientArea* m_client;
    bool m_textMeasured = false;
    std::vector<std::pair<QPointer<QWidget>, QFont>> m_laterFonts;
};

} // namespace kit

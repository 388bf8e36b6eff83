#pragma once
// The top-level window of a loaded form: its menu bar and its client area.

#include <QMainWindow>

namespace kit {

class ClientArea;
class Form;

class FormWindow final : public QMainWindow {
    Q_OBJECT
public:
    FormWindow(Form& form, QWidget* parent = nullptr);
    ClientArea* clientArea() const { return m_client; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Form& m_form;
    ClientArea* m_client;
};

} // namespace kit

#pragma once
// A label of the form: plain text always, transparent or opaque, with or
// without a single border, left or centre aligned, sized to its caption when
// AutoSize is on. A click on it stays with it and never reaches the window.

#include <QLabel>

namespace kit {

class LabelWidget final : public QLabel {
    Q_OBJECT
public:
    explicit LabelWidget(QWidget* parent);

    // The caption exactly as set; a CR LF in it shows as one line break.
    void setCaption(const QString& caption);
    const QString& caption() const { return m_caption; }

    void setAutoSize(bool autoSize);
    bool autoSize() const { return m_autoSize; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString m_caption;
    bool m_autoSize = false;
};

} // namespace kit

#pragma once
// A label of the form: plain text always, transparent or opaque, with or
// without a single border, left or centre aligned, sized to its caption when
// AutoSize is on (a label of a window not on screen takes that size when the
// window shows), and again in a new font. A click on it stays with it and never reaches the window.
// A label can be the title of others (the caption that says what a value
// is): a screen reader then reads the title with the value.

#include <QLabel>
#include <QList>
#include <QPointer>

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
    // Takes the size of the caption now if AutoSize asked for it while the
    // window was not on screen. The window calls it as it shows.
    void fitPendingCaption();

    // Makes title one of the labels that say what this one shows, after
    // those given before: this label's accessible relations name it as a
    // label of this one, and its relations name this one as labelled by it.
    void addTitle(LabelWidget* title);
    QList<LabelWidget*> titles() const;
    // The labels this one is a title of.
    QList<LabelWidget*> titled() const;

protected:
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Takes the size of the caption when AutoSize is on, now or at the show.
    void fitCaption();

    QString m_caption;
    bool m_autoSize = false;
    bool m_fitPending = false;
    QList<QPointer<LabelWidget>> m_titles;
    QList<QPointer<LabelWidget>> m_titled;
};

// Installs the accessible interface of LabelWidget: its caption as its name,
// and the relations between titles and the labels they name. Safe to call
// more than once.
void installLabelAccessibility();

} // namespace kit

// The floor of the whole-process benchmark: a bare Qt Widgets program that
// does what the game does before and after its first box, and nothing more.
// It asks a name, greets, and shows a window with an empty client area of the
// game's size.

#include <QApplication>
#include <QInputDialog>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QInputDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Quorvia"));
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setLabelText(QStringLiteral("Come ti chiami?"));
    dialog.exec();
    QMessageBox::information(nullptr, QStringLiteral("Quorvia"), dialog.textValue());

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Quorvia"));
    window.menuBar()->addMenu(QStringLiteral("Menu"));
    auto* client = new QWidget(&window);
    client->setFixedSize(608, 672);
    window.setCentralWidget(client);
    window.show();
    return app.exec();
}

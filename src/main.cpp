#include "application.h"
#include "platform.h"
#include "tavola.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    kit::setUpApplication(app);
    kit::DesktopPlatform desktop;
    game::Tavola tavola(desktop.platform());
    tavola.start();
    return app.exec();
}

#include "application.h"
#include "platform.h"
#include "tavola.h"

#include <QApplication>

int main(int argc, char** argv)
{
    kit::setUpSignals();
    QApplication app(argc, argv);
    kit::setUpApplication(app);
    kit::DesktopPlatform desktop;
    game::Tavola tavola(desktop.platform());
    tavola.start();
    // The program ends through End, or here if the desktop asks it to quit;
    // either way at once, without Qt's global teardown of the sound service.
    kit::endProcess(app.exec());
}

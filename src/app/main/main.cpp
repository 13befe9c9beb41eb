// The program: the application object, the main window, the event loop. The
// window reads the settings as it is created and writes them as it goes.
#include <QApplication>

#include "app/Unit1.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // No title until the window has read its settings.
    QGuiApplication::setApplicationDisplayName(QString(""));
    TForm1 Form1;
    Form1.show();
    return app.exec();
}

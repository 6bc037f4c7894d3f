#include "ViewChecks.h"

#include "editor/PeldResources.h"
#include "media/ProcessExit.h"

int main(int argc, char **argv)
{
    qputenv("QT_SCALE_FACTOR", "1");
    QApplication app(argc, argv);
    registerPeldResources();
    int rc = 0;
    {
        ViewChecks checks(1.0);
        rc = QTest::qExec(&checks, argc, argv);
    }
    media::exitProcess(rc);
}

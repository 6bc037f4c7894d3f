#include "ViewChecks.h"

#include "editor/PeldResources.h"
#include "media/ProcessExit.h"

// The same checks at a device pixel ratio of 2.
int main(int argc, char **argv)
{
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    registerPeldResources();
    int rc = 0;
    {
        ViewChecks checks(2.0);
        rc = QTest::qExec(&checks, argc, argv);
    }
    media::exitProcess(rc);
}

#include "ViewChecks.h"

#include "editor/PeldResources.h"

// The same checks at a device pixel ratio of 2.
int main(int argc, char **argv)
{
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    registerPeldResources();
    ViewChecks checks(2.0);
    return QTest::qExec(&checks, argc, argv);
}

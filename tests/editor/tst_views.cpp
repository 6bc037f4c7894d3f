#include "ViewChecks.h"

#include "editor/PeldResources.h"

int main(int argc, char **argv)
{
    qputenv("QT_SCALE_FACTOR", "1");
    QApplication app(argc, argv);
    registerPeldResources();
    ViewChecks checks(1.0);
    return QTest::qExec(&checks, argc, argv);
}

#pragma once

// Test program entry points. They run the test object like QTEST_MAIN and then end the process
// through media::exitProcess, so Qt's audio backend never runs its crash-prone static teardown.
// A test program with its own main() ends with VANTOR_TEST_RUN the same way.

#include "media/ProcessExit.h"

#include <QApplication>
#include <QCoreApplication>
#include <QtTest>

// In a main() of its own, after the application object: runs the test object, destroys it and
// ends the process with the result.
#define VANTOR_TEST_RUN(TestObject, argc, argv)                                                   \
    do {                                                                                          \
        int rc = 0;                                                                               \
        {                                                                                         \
            TestObject tc;                                                                        \
            QTEST_SET_MAIN_SOURCE_PATH                                                            \
            rc = QTest::qExec(&tc, argc, argv);                                                   \
        }                                                                                         \
        media::exitProcess(rc);                                                                   \
    } while (false)

#define VANTOR_TEST_MAIN_WITH(AppClass, TestObject)                                               \
    int main(int argc, char **argv)                                                               \
    {                                                                                             \
        QTest::Internal::callInitMain<TestObject>();                                              \
        AppClass app(argc, argv);                                                                 \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                  \
        VANTOR_TEST_RUN(TestObject, argc, argv);                                                  \
    }

// With a QApplication, for tests of widgets.
#define VANTOR_TEST_MAIN(TestObject) VANTOR_TEST_MAIN_WITH(QApplication, TestObject)
// With a QCoreApplication.
#define VANTOR_TEST_GUILESS_MAIN(TestObject) VANTOR_TEST_MAIN_WITH(QCoreApplication, TestObject)

#include <QApplication>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <clocale>

int main(int argc, char** argv)
{
    // Widget tests never need a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Numbers and dates read and shown the same on every machine, whatever
    // its locale (the application object has just taken the system's); a
    // test that wants another locale sets it itself.
    QLocale::setDefault(QLocale::c());
    std::setlocale(LC_NUMERIC, "C");
    // Per-user data (the tag bridge's discovery file a window writes on
    // start, and all else kept under LOCALAPPDATA) goes to a folder of this
    // process's own: tests run side by side, and a developer's running HMI
    // keeps its files. A test that wants another folder sets it itself.
    QTemporaryDir user_data;
    if (!user_data.isValid())
        qFatal("cannot create a temporary folder for the tests' user data");
    qputenv("LOCALAPPDATA", QFile::encodeName(user_data.path()));
    // The home folder too: what a window keeps there (a designer run from
    // its build keeps its projects in the home's Documents) stays out of the
    // user's own.
    qputenv("HOME", QFile::encodeName(user_data.path()));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

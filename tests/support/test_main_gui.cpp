#include <QApplication>
#include <QLocale>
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
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

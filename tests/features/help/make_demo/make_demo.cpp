// Writes the demo project: make_demo <path to Tornelo_Demo.hmi>.
#include "demo_builder.h"

#include <QCoreApplication>

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s docs/Tornelo_Demo/Tornelo_Demo.hmi\n", argv[0]);
        return 2;
    }
    try {
        hmi::save_project_file(QString::fromLocal8Bit(argv[1]), hmi::test::build_demo_project());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

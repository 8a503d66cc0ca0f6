// Writes generated desktop entries of a distribution's size and shape into a folder, for measuring the
// program on a desktop with many applications installed (desktop-entries.sh).
//   MakeDesktopEntries <applications folder> <prefix> <count>
#include "../Support/DesktopEntryFiles.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: MakeDesktopEntries <applications folder> <prefix> <count>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!benchmarks::writeDesktopEntries(folder, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]).toInt())) {
        std::fprintf(stderr, "MakeDesktopEntries: cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}

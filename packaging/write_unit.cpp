// Writes the systemd unit the package installs: the unit -INSTALL would write, run as the package's
// system user with its settings in the package's configuration folder.
#include <cstdio>
#include <fstream>

#include "service/linux/SystemdUnit.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s UNIT-FILE PROGRAM SETTINGS USER\n", argv[0]);
        return 64;
    }
    std::ofstream out(argv[1], std::ios::trunc);
    out << synchub::service::unitText(argv[2], {.user = argv[4], .config = argv[3]});
    if (!out.flush()) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}

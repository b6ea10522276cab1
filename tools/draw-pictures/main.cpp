// draw-pictures: draws the application's bundle pictures into a folder at build time.
// Usage: draw-pictures <folder> [<stamp file>]; the stamp is written only when every picture was.
#include <cstdio>
#include <fstream>

#include "tools/draw-pictures/Pictures.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s <folder> [<stamp file>]\n", argv[0]);
        return 2;
    }
    auto written = tunavo::pictures::drawAll(argv[1]);
    if (!written) {
        std::fprintf(stderr, "draw-pictures: %s\n", written.error().toString().c_str());
        return 1;
    }
    if (argc == 3 && !(std::ofstream(argv[2]) << *written << " pictures\n")) {
        std::fprintf(stderr, "draw-pictures: cannot write the stamp %s\n", argv[2]);
        return 1;
    }
    std::printf("draw-pictures: %zu pictures in %s\n", *written, argv[1]);
    return 0;
}

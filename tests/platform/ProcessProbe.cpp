// A child program for the process tests: writes the arguments it was given after the first
// two into the file named by the first, each followed by a NUL, and exits with the code
// given as the second.

#include <cstdlib>
#include <fstream>

int main(int argc, char** argv) {
    if (argc < 3) return 100;
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    for (int i = 3; i < argc; ++i) out << argv[i] << '\0';
    out.close();
    return std::atoi(argv[2]);
}

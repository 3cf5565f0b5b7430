// A child program for the tests of two runs storing into one folder: stores the given number
// of acknowledgement files into the folder named by its first argument through the system's
// file system, and stops itself (SIGSTOP) once every file waits under its temporary name,
// before the first is renamed into place, so that the test can act while the store is in
// flight. Exits 0 when the store succeeded; otherwise prints the failure and exits 1.

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/Failure.h"
#include "platform/NativeBackends.h"

// The file system's renames come here first: the first one stops the program.
extern "C" int rename(const char* from, const char* to) noexcept {
    static bool stopped = false;
    if (!stopped) {
        stopped = true;
        ::raise(SIGSTOP);
    }
    return ::renameat(AT_FDCWD, from, AT_FDCWD, to);
}

int main(int argc, char** argv) {
    if (argc != 3) return 100;
    const std::string folder = argv[1];
    std::vector<trv::FileToWrite> files;
    for (int i = 1; i <= std::atoi(argv[2]); ++i) {
        std::string name = std::to_string(1000000 + i).substr(1);
        files.push_back({folder + "/R" + name + ".ACK", "acknowledgement " + name + "\r\n"});
    }
    try {
        trv::MakeFileSystem("Parcelon")->writeFilesDurably(files);
    } catch (const trv::Failure& failure) {
        std::cerr << failure.description() << '\n';
        return 1;
    }
    return 0;
}

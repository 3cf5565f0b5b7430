#pragma once

// The tests here run under tests/disklimit/under_file_size_limit.sh, which limits the size of
// every file they write to kFileSizeLimit bytes: the system's file system fails for real
// half-way through a larger file.

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <string>

#include "FakePlatform.h"

namespace trv::test {

constexpr std::size_t kFileSizeLimit = 256 * 1024;

// Fails the test unless a file larger than the limit cannot be written: a run without the
// limit would test nothing.
inline void ExpectFileSizeLimit() {
    TempFolder folder;
    // Written with the standard library, not the file system under test.
    std::ofstream probe(folder.file("probe"), std::ios::binary);
    probe << std::string(kFileSizeLimit + 1, 'x');
    probe.close();
    ASSERT_TRUE(probe.fail()) << "no file-size limit: run this program through "
                                 "under_file_size_limit.sh "
                              << kFileSizeLimit;
}

// Bytes of every value, so that a half-written file shows.
inline std::string Pattern(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + seed) % 251);
    return bytes;
}

}  // namespace trv::test

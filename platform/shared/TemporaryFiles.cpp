/*
 * Makes names for temporary files and recognises them again; both functions build on the constants
 * below, so a change there alters what is recognised as well.
 */
#include "TemporaryFiles.h"

#include <random>

namespace trv {
namespace {

constexpr std::string_view kPrefix = ".trv-";
constexpr std::string_view kSuffix = ".tmp";
constexpr std::size_t kRandomLength = 12;
constexpr std::string_view kLetters = "0123456789abcdefghijklmnopqrstuvwxyz";

}  // namespace

std::string NewTemporaryFileName() {
    // One generator per thread, seeded at its first use, so threads share no state and need no
    // lock.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    // The upper bound is inclusive, hence the minus one.
    std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
    std::string name(kPrefix);
    for (std::size_t i = 0; i < kRandomLength; ++i) name += kLetters[pick(generator)];
    name += kSuffix;
    return name;
}

bool IsTemporaryFileName(std::string_view name) {
    // Exactly 5 + 12 + 4 = 21 characters; checking this first keeps the substr calls below in
    // range.
    if (name.size() != kPrefix.size() + kRandomLength + kSuffix.size()) return false;
    if (name.substr(0, kPrefix.size()) != kPrefix) return false;
    if (name.substr(name.size() - kSuffix.size()) != kSuffix) return false;
    const std::string_view random = name.substr(kPrefix.size(), kRandomLength);
    return random.find_first_not_of(kLetters) == std::string_view::npos;
}

}  // namespace trv

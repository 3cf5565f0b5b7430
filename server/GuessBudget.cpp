/*
 * Counts wrong password guesses in one in-memory map and turns the counts into waiting times. A
 * guess is charged to its source and, when a dealer is named, also to that dealer at that source;
 * a back-off on either refuses it. takeGuess charges before the password is judged, so
 * guessWasRight has to follow a right one to undo the charge. Threads share the map under mutex_,
 * and stale entries leave it on lookup or when room is needed.
 */
#include "GuessBudget.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>

namespace trv::server {

namespace {

// The name is the first part of a map key, so two channels with one name would share their counts.
std::string_view ChannelName(GuessChannel channel) {
    switch (channel) {
        case GuessChannel::Agent:
            return "agent";
        case GuessChannel::Browser:
            return "browser";
        case GuessChannel::ServiceAccount:
            return "service";
    }
    return "agent";
}

// NUL cannot occur in a dealer identifier that reaches the store, so it separates the parts.
std::string SourceKey(GuessChannel channel, std::string_view address) {
    std::string key(ChannelName(channel));
    key += '\0';
    key += GuessSourceOf(address);
    return key;
}

// Folds a to z by hand (97 - 32 = 65, 'a' to 'A'), so the result does not depend on the locale and
// other bytes stay as typed.
std::string DealerKey(GuessChannel channel, std::string_view dealer, std::string_view address) {
    std::string key = SourceKey(channel, address);
    key += '\0';
    for (const char c : dealer) key += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    return key;
}

}  // namespace

std::string GuessSourceOf(std::string_view address) {
    std::array<unsigned char, 16> bytes{};
    // inet_pton needs text that ends in NUL, which a string_view does not promise.
    const std::string text(address);
    if (text.find(':') == std::string::npos ||
        inet_pton(AF_INET6, text.c_str(), bytes.data()) != 1) {
        return text;
    }
    // Ten zero bytes and two of 0xff mark an IPv4 address inside IPv6. Cut to 64 bits, all such
    // clients would fall into the same all-zero prefix and share one budget.
    const bool mapped =
        std::all_of(bytes.begin(), bytes.begin() + 10, [](unsigned char b) { return b == 0; }) &&
        bytes[10] == 0xff && bytes[11] == 0xff;
    if (mapped) {
        char v4[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, bytes.data() + 12, v4, sizeof v4);
        return v4;
    }
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    char prefix[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, bytes.data(), prefix, sizeof prefix);
    return std::string(prefix) + "/64";
}

// One guess can add two entries, source and dealer, hence room for at least two.
GuessBudget::GuessBudget(GuessBudgetSettings settings) : settings_(std::move(settings)) {
    if (!settings_.clock) settings_.clock = std::chrono::steady_clock::now;
    settings_.freeGuessesPerDealer = std::max(1, settings_.freeGuessesPerDealer);
    settings_.freeGuessesPerSource = std::max(1, settings_.freeGuessesPerSource);
    settings_.maxTracked = std::max<std::size_t>(2, settings_.maxTracked);
}

long long GuessBudget::secondsRefusedLocked(const std::string& sourceKey,
                                            const std::string& dealerKey, TimePoint now) {
    TimePoint until = refusedUntilLocked(sourceKey, now);
    if (!dealerKey.empty()) until = std::max(until, refusedUntilLocked(dealerKey, now));
    if (until <= now) return 0;
    // Rounds up, so 0.2 seconds left reads as 1 and a running back-off never looks like 0.
    return std::chrono::ceil<std::chrono::seconds>(until - now).count();
}

long long GuessBudget::secondsRefused(GuessChannel channel, std::string_view dealerKey,
                                      std::string_view address) {
    const TimePoint now = settings_.clock();
    std::lock_guard lock(mutex_);
    return secondsRefusedLocked(
        SourceKey(channel, address),
        dealerKey.empty() ? std::string() : DealerKey(channel, dealerKey, address), now);
}

bool GuessBudget::takeGuess(GuessChannel channel, std::string_view dealerKey,
                            std::string_view address) {
    const TimePoint now = settings_.clock();
    const std::string source = SourceKey(channel, address);
    const std::string dealer =
        dealerKey.empty() ? std::string() : DealerKey(channel, dealerKey, address);
    std::lock_guard lock(mutex_);
    // Checked and charged under one lock, so parallel guesses see each other's charges. A refused
    // guess is not counted and does not lengthen the wait.
    if (secondsRefusedLocked(source, dealer, now) > 0) return false;
    // The service account has no dealer entry; its source entry gets the smaller per-dealer
    // allowance by default, 10 rather than 100.
    const int sourceFree = channel == GuessChannel::ServiceAccount ? settings_.freeGuessesPerDealer
                                                                   : settings_.freeGuessesPerSource;
    countWrongGuess(source, sourceFree, now);
    if (!dealer.empty()) countWrongGuess(dealer, settings_.freeGuessesPerDealer, now);
    return true;
}

void GuessBudget::guessWasRight(GuessChannel channel, std::string_view dealerKey,
                                std::string_view address) {
    const TimePoint now = settings_.clock();
    std::lock_guard lock(mutex_);
    if (!dealerKey.empty()) counts_.erase(DealerKey(channel, dealerKey, address));
    const auto source = counts_.find(SourceKey(channel, address));
    if (source == counts_.end()) return;
    Count& count = source->second;
    // With a dealer named, the source gets back one guess only, so one right password does not
    // wipe out wrong guesses at other dealers.
    if (dealerKey.empty() || --count.wrongGuesses <= 0) {
        counts_.erase(source);
        return;
    }
    const int sourceFree = channel == GuessChannel::ServiceAccount ? settings_.freeGuessesPerDealer
                                                                   : settings_.freeGuessesPerSource;
    // Lifts a back-off this guess itself began: the 100th of 100 free guesses starts one, and
    // being right brings the count back to 99.
    if (count.wrongGuesses < sourceFree) count.refusedUntil = std::min(count.refusedUntil, now);
}

GuessBudget::TimePoint GuessBudget::refusedUntilLocked(const std::string& key, TimePoint now) {
    const auto found = counts_.find(key);
    if (found == counts_.end()) return {};
    // An entry is kept while its refusal runs, even if forgetAfter is set shorter than the
    // back-off.
    if (now - found->second.lastWrongGuess >= settings_.forgetAfter &&
        found->second.refusedUntil <= now) {
        counts_.erase(found);
        return {};
    }
    return found->second.refusedUntil;
}

void GuessBudget::countWrongGuess(const std::string& key, int freeGuesses, TimePoint now) {
    if (!counts_.contains(key) && counts_.size() >= settings_.maxTracked) makeRoom(now);
    Count& count = counts_[key];
    if (count.wrongGuesses > 0 && now - count.lastWrongGuess >= settings_.forgetAfter) {
        count = Count{};
    }
    count.wrongGuesses += 1;
    count.lastWrongGuess = now;
    // The guess that uses up the free ones starts the back-off.
    const int past = count.wrongGuesses - freeGuesses;
    if (past < 0) return;
    // Doubling from the first back-off, capped before the shift could overflow.
    const int doublings = std::min(past, 30);
    // With 10 free guesses and the default times, guess 10 gives 1 second, guess 13 gives 8, and
    // guess 20 would give 1024 but is held to 900.
    const auto backOff = std::min<std::chrono::seconds>(settings_.firstBackOff * (1LL << doublings),
                                                        settings_.longestBackOff);
    count.refusedUntil = now + backOff;
}

void GuessBudget::makeRoom(TimePoint now) {
    std::erase_if(counts_, [&](const auto& item) {
        return item.second.refusedUntil <= now &&
               now - item.second.lastWrongGuess >= settings_.forgetAfter;
    });
    if (counts_.size() < settings_.maxTracked) return;
    // The entry whose refusal ends soonest says the least.
    const auto least = std::min_element(counts_.begin(), counts_.end(), [](auto& a, auto& b) {
        // An entry never refused has a refusedUntil at the clock's epoch, so its last wrong guess
        // ranks it instead.
        return std::max(a.second.refusedUntil, a.second.lastWrongGuess) <
               std::max(b.second.refusedUntil, b.second.lastWrongGuess);
    });
    counts_.erase(least);
}

}  // namespace trv::server

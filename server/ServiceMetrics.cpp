/*
 * Counts answered requests and their durations, and writes them out with a caller's snapshot as
 * Prometheus text. recordRequest adds to the maps and counters, and text reads them; both hold the
 * same mutex, so a scrape sees each request entirely or not at all. Buckets are stored separately
 * and summed only when written. The small helpers above the class's methods append one piece of
 * the format each.
 */
#include "ServiceMetrics.h"

#include <cstdio>

#include "wire/Escape.h"

namespace trv::server {

namespace {

// The exposition format's escapes inside a label's quotes.
constexpr wire::EscapeTable kLabelValueEscapes{{'\\', "\\\\"}, {'"', "\\\""}, {'\n', "\\n"}};

std::string LabelValue(std::string_view value) {
    return wire::Escaped(value, kLabelValueEscapes);
}

std::string Number(double value) {
    char text[32];
    // Six significant digits keep bucket bounds short: 0.005 stays "0.005" and 10.0 becomes "10".
    // A large sum is rounded, so 1234567.8 is written as "1.23457e+06".
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

void Header(std::string& text, std::string_view name, std::string_view type,
            std::string_view help) {
    text += "# HELP " + std::string(name) + " " + std::string(help) + "\n";
    text += "# TYPE " + std::string(name) + " " + std::string(type) + "\n";
}

void Sample(std::string& text, std::string_view name, const std::string& labels,
            const std::string& value) {
    text += std::string(name);
    // A metric without labels is written as a bare name, with no empty braces.
    if (!labels.empty()) text += "{" + labels + "}";
    text += " " + value + "\n";
}

}  // namespace

void ServiceMetrics::recordRequest(std::string_view exchange, std::string_view outcome,
                                   double seconds) {
    std::lock_guard lock(mutex_);
    ++requests_[{std::string(exchange), std::string(outcome)}];
    Histogram& histogram = durations_[std::string(exchange)];
    for (std::size_t i = 0; i < kBuckets.size(); ++i) {
        // Only the first bucket that fits is raised. A request of 0.03 seconds passes 0.005, 0.01
        // and 0.025 and lands in the 0.05 bucket; one of 12 seconds fits none and shows up in
        // count and sum alone.
        if (seconds <= kBuckets[i]) {
            ++histogram.buckets[i];
            break;
        }
    }
    ++histogram.count;
    histogram.sum += seconds;
    // A stored upload is counted twice on purpose: under its exchange and outcome above, and in
    // this total without labels.
    if (outcome == "upload_stored") ++uploadsStored_;
}

std::string ServiceMetrics::text(const MetricsSnapshot& snapshot) const {
    std::string text;
    std::lock_guard lock(mutex_);
    // The format wants a metric's samples together under one header, so the header stands outside
    // the loop.
    Header(text, "trv_requests_total", "counter", "Requests answered, by exchange and outcome.");
    for (const auto& [key, count] : requests_) {
        Sample(
            text, "trv_requests_total",
            "exchange=\"" + LabelValue(key.first) + "\",outcome=\"" + LabelValue(key.second) + "\"",
            std::to_string(count));
    }
    Header(text, "trv_request_duration_seconds", "histogram",
           "Time from a request's first byte to its answer sent, by exchange.");
    for (const auto& [exchange, histogram] : durations_) {
        const std::string label = "exchange=\"" + LabelValue(exchange) + "\"";
        std::uint64_t cumulative = 0;
        for (std::size_t i = 0; i < kBuckets.size(); ++i) {
            // Prometheus expects each bucket to include all the smaller ones. After a single
            // request of 0.03 seconds, the lines up to 0.025 read 0 and those from 0.05 on read 1.
            cumulative += histogram.buckets[i];
            Sample(text, "trv_request_duration_seconds_bucket",
                   label + ",le=\"" + Number(kBuckets[i]) + "\"", std::to_string(cumulative));
        }
        // The +Inf bucket has to equal the total count, which also covers requests slower than the
        // last bound.
        Sample(text, "trv_request_duration_seconds_bucket", label + ",le=\"+Inf\"",
               std::to_string(histogram.count));
        Sample(text, "trv_request_duration_seconds_sum", label, Number(histogram.sum));
        Sample(text, "trv_request_duration_seconds_count", label, std::to_string(histogram.count));
    }
    Header(text, "trv_uploads_stored_total", "counter", "Uploads whose orders were stored.");
    Sample(text, "trv_uploads_stored_total", "", std::to_string(uploadsStored_));
    Header(text, "trv_open_connections", "gauge", "Client connections open now.");
    Sample(text, "trv_open_connections", "", std::to_string(snapshot.openConnections));
    Header(text, "trv_password_cache_hits_total", "counter",
           "Right dealer passwords taken without the slow hash.");
    Sample(text, "trv_password_cache_hits_total", "", std::to_string(snapshot.passwordCacheHits));
    Header(text, "trv_password_full_checks_total", "counter",
           "Dealer passwords checked with the slow hash.");
    Sample(text, "trv_password_full_checks_total", "", std::to_string(snapshot.passwordFullChecks));
    // acksWaiting decides for both gauges. When it is -1 they are left out, so that an unanswered
    // query does not look like an empty queue.
    if (snapshot.acksWaiting >= 0) {
        Header(text, "trv_acks_waiting", "gauge",
               "Acknowledgements queued for the dealers' agents.");
        Sample(text, "trv_acks_waiting", "", std::to_string(snapshot.acksWaiting));
        Header(text, "trv_downloads_waiting", "gauge",
               "Downloads pending for the dealers' agents.");
        Sample(text, "trv_downloads_waiting", "", std::to_string(snapshot.downloadsWaiting));
    }
    return text;
}

}  // namespace trv::server

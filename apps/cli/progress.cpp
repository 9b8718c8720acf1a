/*
 * Redraws a single terminal line in place as Update receives counts. Finish erases that line and
 * is also run by the destructor, so the bar does not outlive its object.
 */
#include "progress.h"

#include <cstdio>
#include <unistd.h>

namespace cli {
namespace {

constexpr auto kDelay = std::chrono::milliseconds(1000);
constexpr auto kInterval = std::chrono::milliseconds(100);
constexpr int kBarWidth = 30;

}  // namespace

Progress::Progress(const std::string& label, uint32_t total)
    : label_(label), total_(total), enabled_(isatty(STDERR_FILENO) == 1), start_(Clock::now()) {
}

Progress::~Progress() {
    Finish();
}

void Progress::Update(uint32_t done) {
    if (!enabled_ || total_ == 0) return;
    const auto now = Clock::now();
    if (now - start_ < kDelay) return;
    // Limits redraws to one per interval, but lets the final count through so that the full bar
    // appears.
    if (shown_ && now - lastDrawn_ < kInterval && done < total_) return;
    lastDrawn_ = now;
    shown_ = true;
    // The product is taken in 64 bits and rounded down: 50 of 200 fills 7 cells of 30.
    const int filled = static_cast<int>(uint64_t{done} * kBarWidth / total_);
    const int percent = static_cast<int>(uint64_t{done} * 100 / total_);
    char bar[kBarWidth + 1];
    for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[kBarWidth] = '\0';
    std::fprintf(stderr, "\r%s [%s] %3d%%", label_.c_str(), bar, percent);
    std::fflush(stderr);
}

void Progress::Finish() {
    if (!shown_) return;
    shown_ = false;
    // Return to the start of the line and erase it.
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
}

}  // namespace cli

// A progress bar on standard error for conversions that take a while. It
// appears only when standard error is a terminal and the work has run for
// about a second; short conversions and redirected output show nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace cli {

class Progress {
public:
    Progress(const std::string& label, uint32_t total);
    ~Progress();
    void Update(uint32_t done);
    // Clears the bar, so that a message can follow on a clean line.
    void Finish();

private:
    using Clock = std::chrono::steady_clock;
    std::string label_;
    uint32_t total_;
    bool enabled_;
    bool shown_ = false;
    Clock::time_point start_;
    Clock::time_point lastDrawn_;
};

}  // namespace cli

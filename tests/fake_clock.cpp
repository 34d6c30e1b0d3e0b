#include "tests/fake_clock.h"

#include "choreography/clock.h"

namespace {

std::int64_t now_ms = 0;
std::deque<std::int64_t> scripted;
int read_count = 0;

std::uint64_t fake_ticks() {
    if (!scripted.empty()) {
        now_ms = scripted.front();
        scripted.pop_front();
    }
    ++read_count;
    // 10 000 ticks of 100 ns to the millisecond; unsigned, so negative times wrap like the clock.
    return static_cast<std::uint64_t>(now_ms) * 10'000u;
}

}  // namespace

namespace fake_clock {

void install(std::int64_t start_ms) {
    scripted.clear();
    now_ms = 0;
    use_tick_source(fake_ticks);  // the origin is tick 0
    now_ms = start_ms;
    read_count = 0;
}

void set_ms(std::int64_t ms) {
    scripted.clear();
    now_ms = ms;
}

void script(const std::vector<std::int64_t>& readings) {
    scripted.assign(readings.begin(), readings.end());
}

int reads() {
    return read_count;
}

}  // namespace fake_clock

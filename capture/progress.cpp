#include "capture/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int bar_width = 30;
constexpr int shortest_bar = 10;     // below this a bar says little: it goes before any number does
constexpr int assumed_columns = 80;  // where the terminal does not say

std::chrono::milliseconds redraw_interval(const Progress& progress) {
    return std::chrono::milliseconds(progress.terminal ? 100 : 1000);
}

std::string clock_text(double seconds) {
    const long long whole = static_cast<long long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

// The terminal's width now: read at every redraw, so that a resized window (SIGWINCH) is
// followed at the next one without a handler.
int terminal_columns() {
    winsize size = {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
        return assumed_columns;
    }
    return size.ws_col;
}

std::string bar_of(int done, int total, int width) {
    const int filled =
        total > 0 ? static_cast<int>(static_cast<long long>(done) * width / total) : 0;
    return "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(width - filled), '.') + "] ";
}

// The fullest line that fits in `room` characters: the bar shortens first, then goes, then the
// rate, the name and the time left; the count of frames stays, cut if it must be.
std::string line_within(int room, int done, int total, double rate, const std::string& left) {
    const std::string name = "tamsel-capture ";
    const std::string count = std::to_string(done) + "/" + std::to_string(total) + " frames";
    char rate_text[32];
    std::snprintf(rate_text, sizeof rate_text, ", %.0f fps", rate);
    const std::string left_text = ", " + left + " left";
    const std::string numbers = count + rate_text + left_text;

    const int bar_room = room - static_cast<int>(name.size() + numbers.size()) - 3;
    if (bar_room >= shortest_bar) {
        return name + bar_of(done, total, std::min(bar_room, bar_width)) + numbers;
    }
    for (const std::string& line :
         {name + numbers, name + count + left_text, count + left_text, count}) {
        if (static_cast<int>(line.size()) <= room) {
            return line;
        }
    }
    return count.substr(0, static_cast<std::size_t>(std::max(room, 0)));
}

void draw(Progress& progress, int done) {
    const double seconds = progress_seconds(progress);
    const double rate = seconds > 0 ? done / seconds : 0;
    const std::string left = rate > 0 ? clock_text((progress.total - done) / rate) : "-:--";
    // "\r" and clearing to the end of the line redraw in place; a log gets one line each time,
    // with the whole bar. On a terminal the line keeps off the last column, where some
    // terminals would already wrap.
    if (progress.terminal) {
        const std::string line =
            line_within(terminal_columns() - 1, done, progress.total, rate, left);
        std::fprintf(stderr, "\r%s\033[K", line.c_str());
    } else {
        std::fprintf(stderr, "tamsel-capture %s%d/%d frames, %.0f fps, %s left\n",
                     bar_of(done, progress.total, bar_width).c_str(), done, progress.total, rate,
                     left.c_str());
    }
    std::fflush(stderr);
    progress.drawn = true;
}

}  // namespace

void start_progress(Progress& progress, bool forced, bool quiet, int total) {
    progress.terminal = isatty(STDERR_FILENO) != 0;
    progress.shown = !quiet && (forced || progress.terminal);
    progress.total = total;
    progress.done_before = 0;
    progress.started = std::chrono::steady_clock::now();
    progress.last_drawn = progress.started;
    progress.drawn = false;
}

void show_progress(int done, void* context) {
    Progress& progress = *static_cast<Progress*>(context);
    if (!progress.shown) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - progress.last_drawn < redraw_interval(progress)) {
        return;
    }
    progress.last_drawn = now;
    draw(progress, progress.done_before + done);
}

void end_progress_pass(Progress& progress, int frames) {
    progress.done_before += frames;
}

double progress_seconds(const Progress& progress) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - progress.started)
        .count();
}

void finish_progress(Progress& progress, const std::string& summary) {
    if (!progress.shown) {
        return;
    }
    std::fprintf(stderr, "%stamsel-capture: %s%s\n",
                 progress.terminal && progress.drawn ? "\r" : "", summary.c_str(),
                 progress.terminal ? "\033[K" : "");
    progress.drawn = false;
}

void clear_progress(Progress& progress) {
    if (progress.shown && progress.terminal && progress.drawn) {
        std::fputs("\r\033[K", stderr);
        progress.drawn = false;
    }
}

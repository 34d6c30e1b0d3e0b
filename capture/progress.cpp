#include "capture/progress.h"

#include <unistd.h>

#include <cstdio>

namespace {

constexpr int bar_width = 30;

std::chrono::milliseconds redraw_interval(const Progress& progress) {
    return std::chrono::milliseconds(progress.terminal ? 100 : 1000);
}

std::string clock_text(double seconds) {
    const long long whole = static_cast<long long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

void draw(Progress& progress, int done) {
    const double seconds = progress_seconds(progress);
    const double rate = seconds > 0 ? done / seconds : 0;
    const int filled =
        progress.total > 0
            ? static_cast<int>(static_cast<long long>(done) * bar_width / progress.total)
            : 0;
    const std::string bar = std::string(static_cast<std::size_t>(filled), '#') +
                            std::string(static_cast<std::size_t>(bar_width - filled), '.');
    const std::string left = rate > 0 ? clock_text((progress.total - done) / rate) : "-:--";
    // "\r" and clearing to the end of the line redraw in place; a log gets one line each time.
    std::fprintf(stderr, "%stamsel-capture [%s] %d/%d frames, %.0f fps, %s left%s",
                 progress.terminal ? "\r" : "", bar.c_str(), done, progress.total, rate,
                 left.c_str(), progress.terminal ? "\033[K" : "\n");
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

// Preloaded into a GL program on Xvfb: counts the frames that reach the X server, where Mesa's
// software rasteriser puts one image per buffer swap. Counting there rather than at glXSwapBuffers
// sees every program alike, the trace replayer too, which resolves its GL entry points privately.
// A program on a Wayland compositor hands its frames over in eglSwapBuffers, counted there.
//
// Besides frames and time it reports the processor time of the process (all its threads, the GL's
// rasteriser among them) over the same window.
//
// Set in the environment:
//   TAMSEL_FRAMES_REPORT     the file that receives the report, one "name value" line each
//   TAMSEL_FRAMES_LAUNCH_NS  when the process started, as the start stamp recorded it
//   TAMSEL_FRAMES_WARM_UP_MS, TAMSEL_FRAMES_SPAN_MS
//                            a window in time: it opens at the first frame that comes this long
//                            after the first one and closes at the first frame a span later,
//                            ending the program through exit with status 0, so that a tracer in
//                            it still writes out its trace
//   TAMSEL_FRAMES_SKIP       a window in frames instead: from this frame to the last, reported when
//                            the program ends by itself
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <dirent.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

std::int64_t monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::int64_t setting(const char* name, std::int64_t fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoll(text, nullptr, 10) : fallback;
}

// Processor time of the whole process so far, all threads.
std::int64_t process_cpu_ns() {
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return static_cast<std::int64_t>(used.tv_sec) * 1'000'000'000 + used.tv_nsec;
}

// The process's peak resident set so far, from the kernel's high-water mark.
long peak_resident_kib() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) {
        return -1;
    }
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) {
            break;
        }
    }
    std::fclose(status);
    return kib;
}

// The threads on which llvmpipe rasterises, which it names llvmpipe-0, llvmpipe-1 and so on.
int rasteriser_threads() {
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        return -1;
    }
    int count = 0;
    while (const dirent* task = readdir(tasks)) {
        const std::string comm_path = std::string("/proc/self/task/") + task->d_name + "/comm";
        std::FILE* comm = std::fopen(comm_path.c_str(), "r");
        if (comm == nullptr) {
            continue;
        }
        char name[32] = "";
        if (std::fgets(name, sizeof name, comm) != nullptr &&
            std::strncmp(name, "llvmpipe-", 9) == 0) {
            ++count;
        }
        std::fclose(comm);
    }
    closedir(tasks);
    return count;
}

struct FrameWindow {
    std::int64_t warm_up_ns = -1;  // a window in time when both are set
    std::int64_t span_ns = -1;
    std::int64_t skip_frames = -1;  // a window in frames when set

    std::int64_t frames = 0;
    std::int64_t first_frame_ns = -1;
    std::int64_t last_frame_ns = -1;
    std::int64_t opened_ns = -1;
    std::int64_t opened_at_frame = 0;
    std::int64_t opened_cpu_ns = -1;
    std::int64_t last_frame_cpu_ns = -1;
    bool reported = false;
};

FrameWindow window;

void report(bool closed) {
    if (window.reported) {
        return;
    }
    window.reported = true;
    const char* path = std::getenv("TAMSEL_FRAMES_REPORT");
    std::FILE* out = path != nullptr ? std::fopen(path, "w") : nullptr;
    if (out == nullptr) {
        return;
    }
    const std::int64_t launch_ns = setting("TAMSEL_FRAMES_LAUNCH_NS", -1);
    const bool opened = window.opened_ns >= 0;
    const std::int64_t frames = opened ? window.frames - window.opened_at_frame : 0;
    const double seconds =
        opened ? static_cast<double>(window.last_frame_ns - window.opened_ns) / 1e9 : 0.0;
    std::fprintf(out, "complete %d\n", closed && frames > 0 ? 1 : 0);
    std::fprintf(out, "frames %lld\n", static_cast<long long>(frames));
    std::fprintf(out, "seconds %.6f\n", seconds);
    std::fprintf(out, "fps %.3f\n", seconds > 0.0 ? static_cast<double>(frames) / seconds : 0.0);
    const double cpu_seconds =
        opened ? static_cast<double>(window.last_frame_cpu_ns - window.opened_cpu_ns) / 1e9 : 0.0;
    std::fprintf(out, "cpu_seconds %.6f\n", cpu_seconds);
    std::fprintf(out, "cpu_ms_per_frame %.4f\n",
                 frames > 0 ? cpu_seconds * 1e3 / static_cast<double>(frames) : 0.0);
    std::fprintf(out, "warm_up_frames %lld\n", static_cast<long long>(window.opened_at_frame));
    std::fprintf(out, "total_frames %lld\n", static_cast<long long>(window.frames));
    std::fprintf(out, "first_frame_ms %.3f\n",
                 launch_ns >= 0 && window.first_frame_ns >= 0
                     ? static_cast<double>(window.first_frame_ns - launch_ns) / 1e6
                     : -1.0);
    std::fprintf(out, "peak_rss_kib %ld\n", peak_resident_kib());
    std::fprintf(out, "rasteriser_threads %d\n", rasteriser_threads());
    std::fclose(out);
}

void count_frame() {
    const std::int64_t now = monotonic_ns();
    ++window.frames;
    window.last_frame_ns = now;
    window.last_frame_cpu_ns = process_cpu_ns();
    if (window.first_frame_ns < 0) {
        window.first_frame_ns = now;
    }
    if (window.opened_ns < 0) {
        const bool opens =
            window.skip_frames >= 0
                ? window.frames >= window.skip_frames
                : window.span_ns >= 0 && now - window.first_frame_ns >= window.warm_up_ns;
        if (opens) {
            window.opened_ns = now;
            window.opened_at_frame = window.frames;
            window.opened_cpu_ns = window.last_frame_cpu_ns;
        }
    } else if (window.skip_frames < 0 && now - window.opened_ns >= window.span_ns) {
        report(true);
        std::exit(0);
    }
}

__attribute__((constructor)) void read_settings() {
    window.skip_frames = setting("TAMSEL_FRAMES_SKIP", -1);
    window.warm_up_ns = setting("TAMSEL_FRAMES_WARM_UP_MS", 0) * 1'000'000;
    window.span_ns = setting("TAMSEL_FRAMES_SPAN_MS", -1) * 1'000'000;
}

// A program that ends by itself reports the frames up to its last; a window in time is then
// left open, and the report says so. Processes that drew nothing, such as a launcher that the
// preload reaches as well, leave the report alone.
__attribute__((destructor)) void report_at_exit() {
    if (window.frames > 0) {
        report(window.skip_frames >= 0);
    }
}

template <typename Function>
Function next_definition(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

Bool XShmPutImage(Display* display, Drawable drawable, GC context, XImage* image, int source_x,
                  int source_y, int x, int y, unsigned int width, unsigned int height,
                  Bool send_event) {
    using Put = Bool (*)(Display*, Drawable, GC, XImage*, int, int, int, int, unsigned int,
                         unsigned int, Bool);
    static const Put put = next_definition<Put>("XShmPutImage");
    const Bool result =
        put(display, drawable, context, image, source_x, source_y, x, y, width, height, send_event);
    count_frame();
    return result;
}

// Without shared memory (a remote server) Mesa puts the image through the protocol instead.
int XPutImage(Display* display, Drawable drawable, GC context, XImage* image, int source_x,
              int source_y, int x, int y, unsigned int width, unsigned int height) {
    using Put =
        int (*)(Display*, Drawable, GC, XImage*, int, int, int, int, unsigned int, unsigned int);
    static const Put put = next_definition<Put>("XPutImage");
    const int result =
        put(display, drawable, context, image, source_x, source_y, x, y, width, height);
    count_frame();
    return result;
}

// On Wayland, EGL's swap commits the frame to the compositor; there is no X server to see it.
// The EGL types are pointers and a 32-bit boolean, declared here without EGL's headers.
unsigned int eglSwapBuffers(void* display, void* surface) {
    using Swap = unsigned int (*)(void*, void*);
    static const Swap swap = next_definition<Swap>("eglSwapBuffers");
    const unsigned int result = swap(display, surface);
    count_frame();
    return result;
}

}  // extern "C"

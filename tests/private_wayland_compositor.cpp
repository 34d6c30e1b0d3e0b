/*
 * Starts a private Wayland compositor (sway, weston or mutter) in a temporary folder for one test
 * and drives it from outside: outputs and windows through swaymsg, pictures through grim, keys and
 * pointer through wtype, a test pointer or mutter's remote desktop. start_private_compositor fills
 * a PrivateCompositor with process ids, socket names and paths; the later calls read them, and
 * stop_private_compositor ends the processes and removes the folder. Readiness and effects are
 * awaited by asking again every 20 ms until a deadline. Under mutter, start_remote_input comes
 * before key codes and pointer motion, and start_session_manager before set_idle_inhibited.
 */
#include "tests/private_wayland_compositor.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "image/png_file.h"

namespace {

using Clock = std::chrono::steady_clock;

// Generous: a loaded machine starts compositors slowly.
constexpr double start_timeout_seconds = 30.0;

// The gap between two tries of a waiting loop: short beside the 30 second limit, yet long enough
// that the wait does not take the processor from the compositor it waits for.
void pause_briefly() {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Measured on the steady clock, so a change of the system's time neither shortens nor stretches a
// wait.
double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs the command (a program and its arguments, no shell) and waits for it; its exit status, or
// -1. Its output in `output`, its errors dropped unless `errors` is given.
int run_quietly(const std::vector<std::string>& command, std::string* output = nullptr,
                std::string* errors = nullptr) {
    // Files take the output rather than pipes: the parent sits in waitpid without reading, and a
    // full pipe would then block the child for good. mkstemp writes the final name into these
    // arrays, so they have to be writable.
    char output_path[] = "/tmp/tamsel-wayland-run-XXXXXX";
    char errors_path[] = "/tmp/tamsel-wayland-err-XXXXXX";
    const int output_file = mkstemp(output_path);
    const int errors_file = mkstemp(errors_path);
    if (output_file < 0 || errors_file < 0) {
        return -1;
    }
    // The argument list is built before the fork, so that the child's own code does no more than
    // open, duplicate and execute.
    std::vector<std::string> words = command;
    std::vector<char*> argv = exec_arguments(words);
    const pid_t pid = fork();
    if (pid == 0) {
        // The command reads an end of file at once instead of waiting on the test's terminal.
        const int input = open("/dev/null", O_RDONLY);
        dup2(input, STDIN_FILENO);
        dup2(output_file, STDOUT_FILENO);
        dup2(errors_file, STDERR_FILENO);
        execvp(argv[0], argv.data());
        // Reached when execvp failed. _exit leaves out the exit handlers and the unwritten stream
        // buffers that the fork copied from the test; 127 is what a shell gives for a command it
        // cannot find.
        _exit(127);
    }
    // The parent reads the results back by path after the child has ended, so it needs neither
    // descriptor.
    close(output_file);
    close(errors_file);
    int status = -1;
    if (pid > 0) {
        waitpid(pid, &status, 0);
    }
    if (output != nullptr) {
        *output = file_bytes(output_path);
    }
    if (errors != nullptr) {
        *errors = file_bytes(errors_path);
    }
    unlink(output_path);
    unlink(errors_path);
    // A command that a signal ended gives -1, like a failed fork; a program that could not be
    // executed gives 127. Callers that compare with 0 treat them alike.
    return pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The account that runs the compositor: `nobody` for a root test, else the test's own.
struct Account {
    // True when the test is root and the compositor is not to be: start_as_account then puts
    // setpriv in front of the command. The ids below serve chown, the name of sway's IPC socket
    // and the child that speaks to XWayland.
    bool switch_user = false;
    uid_t uid = 0;
    gid_t gid = 0;
};

Account own_account() {
    Account account;
    account.uid = geteuid();
    account.gid = getegid();
    return account;
}

Account compositor_account() {
    Account account;
    if (geteuid() != 0) {
        account.uid = geteuid();
        account.gid = getegid();
        return account;
    }
    account.switch_user = true;
    const passwd* nobody = getpwnam("nobody");
    // 65534 is the usual number of nobody on Linux, taken when the account database has no such
    // entry.
    account.uid = nobody != nullptr ? nobody->pw_uid : 65534;
    account.gid = nobody != nullptr ? nobody->pw_gid : 65534;
    return account;
}

bool write_text(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    // The stream buffers, so a full disk may show only at the flush. A file that could not be
    // opened leaves the stream failed and gives false here too.
    return static_cast<bool>(file.flush());
}

// Starts `program arguments...` as the compositor's account, with only the given environment,
// its output and errors appended to the log. The child's pid, or -1.
pid_t start_as_account(const Account& account, const std::vector<std::string>& environment,
                       const std::vector<std::string>& program, const std::string& log_path) {
    std::vector<std::string> words;
    if (account.switch_user) {
        // setpriv changes the user after the death signal is set, which the change would
        // otherwise clear: the compositor dies with the test.
        words = {"setpriv", "--reuid",        "nobody",      "--regid",
                 "nogroup", "--clear-groups", "--pdeathsig", "SIGKILL"};
    }
    // env -i drops what the test inherited, so a DISPLAY or WAYLAND_DISPLAY of the developer's own
    // session does not reach the compositor. setpriv and env both replace themselves with the next
    // program instead of forking, so the pid returned by fork ends up as the compositor's own; the
    // name of sway's IPC socket depends on that.
    words.emplace_back("env");
    words.emplace_back("-i");
    words.insert(words.end(), environment.begin(), environment.end());
    words.insert(words.end(), program.begin(), program.end());
    std::vector<char*> argv = exec_arguments(words);
    const pid_t pid = fork();
    if (pid == 0) {
        // The setting outlasts the exec of an ordinary program, so it covers the runs that keep
        // the test's account; where the account changes, setpriv sets it anew.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int input = open("/dev/null", O_RDONLY);
        const int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(input, STDIN_FILENO);
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// waitpid gives 0 while the child runs. Once it has ended, the same call collects it, and its
// number may then go to some other process: that is why the start loops set the pid to -1 after a
// false answer, before end_process could signal it.
bool process_runs(pid_t pid) {
    return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0;
}

// The names of the Wayland sockets in the runtime folder.
std::vector<std::string> wayland_sockets(const std::string& runtime_dir) {
    std::vector<std::string> sockets;
    for (const std::string& name : files_in(runtime_dir)) {
        // A socket has a lock file beside it: "wayland-1" is taken, "wayland-1.lock" is left out
        // for its dot.
        if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos) {
            sockets.push_back(name);
        }
    }
    return sockets;
}

// Whether a client can connect to the socket and get an answer.
bool answers_clients(const std::string& runtime_dir, const std::string& socket) {
    const std::string path = runtime_dir + "/" + socket;
    // An absolute path is used as it stands, so the test's own XDG_RUNTIME_DIR plays no part.
    wl_display* display = wl_display_connect(path.c_str());
    if (display == nullptr) {
        return false;
    }
    // Connecting proves little, as the kernel accepts it once the socket listens. The round trip
    // returns after the compositor's event loop has dealt with a request.
    const bool answered = wl_display_roundtrip(display) >= 0;
    wl_display_disconnect(display);
    return answered;
}

// sway puts its user and process id into the name: uid 65534 and pid 1234 give
// "sway-ipc.65534.1234.sock". The pid must be that of sway itself, not of a process that launched
// it.
std::string sway_ipc_socket(const std::string& runtime_dir, const Account& account, pid_t pid) {
    return runtime_dir + "/sway-ipc." + std::to_string(account.uid) + "." + std::to_string(pid) +
           ".sock";
}

int swaymsg_on(const std::string& socket, const std::vector<std::string>& words,
               std::string& reply) {
    std::vector<std::string> command = {"swaymsg", "-s", socket};
    command.insert(command.end(), words.begin(), words.end());
    return run_quietly(command, &reply);
}

// An empty list stands for a failed swaymsg or an unreadable answer as well as for no outputs. The
// start loops take it as "not yet" and ask again.
std::vector<OutputInfo> outputs_on(const std::string& socket) {
    std::string reply;
    std::vector<OutputInfo> outputs;
    if (swaymsg_on(socket, {"-r", "-t", "get_outputs"}, reply) != 0) {
        return outputs;
    }
    // With exceptions switched off, a broken reply parses to a discarded value, which is no array
    // and so ends at the check below.
    const nlohmann::json listed = nlohmann::json::parse(reply, nullptr, false);
    if (!listed.is_array()) {
        return outputs;
    }
    for (const nlohmann::json& entry : listed) {
        OutputInfo output;
        output.name = entry.value("name", "");
        output.active = entry.value("active", false);
        if (entry.contains("rect")) {
            const nlohmann::json& rect = entry["rect"];
            output.x = rect.value("x", 0);
            output.y = rect.value("y", 0);
            output.width = rect.value("width", 0);
            output.height = rect.value("height", 0);
        }
        outputs.push_back(output);
    }
    return outputs;
}

// A width or height of 0 matches any. The sizes compared are those of sway's layout, after
// scaling.
bool has_active_output(const std::string& socket, const std::string& name, int width, int height) {
    for (const OutputInfo& output : outputs_on(socket)) {
        if (output.name == name && output.active && (width == 0 || output.width == width) &&
            (height == 0 || output.height == height)) {
            return true;
        }
    }
    return false;
}

// The reason for a failed start usually stands last. Of a log of 2500 bytes this returns those
// from 500 on; a log of up to 2000 bytes comes back whole.
std::string end_of_log(const std::string& log_path) {
    const std::string log = file_bytes(log_path);
    return log.size() > 2000 ? log.substr(log.size() - 2000) : log;
}

// Starts one sway and waits until its IPC answers, it takes Wayland clients on a socket that is
// not among `known_sockets`, and its first output is active at the size asked.
bool start_one_sway(const Account& account, const std::string& folder,
                    const std::vector<std::string>& environment, const std::string& config_path,
                    const std::string& first_output, int width, int height,
                    const std::vector<std::string>& known_sockets, const std::string& log_path,
                    pid_t& pid, std::string& ipc_socket, std::string& wayland_socket,
                    std::string& error) {
    pid = start_as_account(account, environment, {"sway", "-c", config_path}, log_path);
    if (pid < 0) {
        error = std::strerror(errno);
        return false;
    }
    const std::string runtime_dir = folder + "/runtime";
    // The name contains the pid, so it can be formed only after the start.
    ipc_socket = sway_ipc_socket(runtime_dir, account, pid);
    const Clock::time_point start = Clock::now();
    while (seconds_since(start) < start_timeout_seconds) {
        // Asked at the head of each round, so a sway that refuses its config is reported at once
        // with its log rather than after the whole timeout.
        if (!process_runs(pid)) {
            pid = -1;
            error = "sway ended at its start: " + end_of_log(log_path);
            return false;
        }
        wayland_socket.clear();
        for (const std::string& socket : wayland_sockets(runtime_dir)) {
            // A nested sway shares the runtime folder with the outer one. If the outer socket is
            // "wayland-1", it is skipped and a new "wayland-2" is taken; without this the wait
            // could end on the outer sway's answers.
            if (std::find(known_sockets.begin(), known_sockets.end(), socket) ==
                known_sockets.end()) {
                wayland_socket = socket;
            }
        }
        // The cheap checks stand first: swaymsg is not started before the IPC socket exists, and
        // the round trip comes last.
        if (!wayland_socket.empty() && std::filesystem::exists(ipc_socket) &&
            has_active_output(ipc_socket, first_output, width, height) &&
            answers_clients(runtime_dir, wayland_socket)) {
            return true;
        }
        pause_briefly();
    }
    // The process is still running here and pid keeps its number, so that stop_private_compositor,
    // called for a failed start, can end it.
    error = "sway was not ready in time: " + end_of_log(log_path);
    return false;
}

// With under_test false this writes the outer sway's config, for which only the size and the scale
// are read from the options.
std::string sway_config(const CompositorOptions& options, const std::string& first_output,
                        bool under_test) {
    std::string config = "# A test's private sway.\n";
    // A single dash disables each of the two helper programs, so neither a background nor a
    // warning bar gets into the screenshots.
    config += "swaybg_command -\nswaynag_command -\n";
    config += "output " + first_output + " resolution " + std::to_string(options.width) + "x" +
              std::to_string(options.height) + " scale " + std::to_string(options.scale) + "\n";
    if (under_test) {
        config += options.xwayland ? "xwayland enable\n" : "xwayland disable\n";
        if (!options.show_cursor) {
            config += "seat * hide_cursor 1\n";
        }
        // The test's own lines come after those above, so they can change what those have set.
        for (const std::string& line : options.config_lines) {
            config += line + "\n";
        }
    } else {
        // The sway that holds the nested one's outputs: each a floating window at its own size,
        // on an output large enough for two of 1920 x 1080 beside smaller ones.
        config += "xwayland disable\n";
        config += "for_window [app_id=\"wlroots\"] floating enable, border none\n";
    }
    return config;
}

bool start_sway(const CompositorOptions& options, const Account& account,
                PrivateCompositor& compositor, std::string& error) {
    // wlroots otherwise refuses to start without input devices, and the pixman renderer draws in
    // software, so no graphics device is needed.
    const std::vector<std::string> base_environment = {
        "PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + compositor.folder,
        "XDG_RUNTIME_DIR=" + compositor.runtime_dir, "WLR_LIBINPUT_NO_DEVICES=1",
        "WLR_RENDERER=pixman"};
    std::vector<std::string> known_sockets;
    std::string first_output = "HEADLESS-1";
    std::vector<std::string> environment = base_environment;
    // To have outputs that can go away, the sway under test runs as a client of a second, headless
    // one. Each of its outputs is then a window there, which remove_output closes to take the
    // output away.
    if (options.removable_outputs) {
        CompositorOptions outer;
        outer.width = 3840;
        outer.height = 2160;
        const std::string outer_config = compositor.folder + "/outer-sway.conf";
        std::string outer_socket;
        std::vector<std::string> outer_environment = base_environment;
        outer_environment.emplace_back("WLR_BACKENDS=headless");
        if (!write_text(outer_config, sway_config(outer, first_output, false))) {
            error = "cannot write " + outer_config;
            return false;
        }
        if (!start_one_sway(account, compositor.folder, outer_environment, outer_config,
                            first_output, outer.width, outer.height, {},
                            compositor.folder + "/outer-sway.log", compositor.outer_pid,
                            compositor.outer_sway_socket, outer_socket, error)) {
            return false;
        }
        // The outer socket serves twice: as the display that the nested sway connects to, and as
        // the one that the search for the nested sway's own socket must pass over.
        known_sockets.push_back(outer_socket);
        environment.emplace_back("WAYLAND_DISPLAY=" + outer_socket);
        environment.emplace_back("WLR_BACKENDS=wayland");
        // wlroots names outputs after their backend, WL-1 when nested and HEADLESS-1 otherwise.
        // The config's output line and the wait for an active output both use the name, so it must
        // follow the backend chosen.
        first_output = "WL-1";
    } else {
        environment.emplace_back("WLR_BACKENDS=headless");
    }
    const std::string config_path = compositor.folder + "/sway.conf";
    // The config gives the resolution in physical pixels, while the wait that follows checks
    // logical ones: 1920 x 1080 at scale 2 is awaited as 960 x 540.
    if (!write_text(config_path, sway_config(options, first_output, true))) {
        error = "cannot write " + config_path;
        return false;
    }
    // sway lists an output's size in its logical units.
    return start_one_sway(account, compositor.folder, environment, config_path, first_output,
                          options.width / options.scale, options.height / options.scale,
                          known_sockets, compositor.log_path, compositor.pid,
                          compositor.sway_socket, compositor.wayland_display, error);
}

bool start_weston(const CompositorOptions& options, const Account& account,
                  PrivateCompositor& compositor, std::string& error) {
    // Its desktop shell without the panel and the on-screen keyboard: only what a desktop
    // without the layer shell offers a client.
    const std::string config_path = compositor.folder + "/weston.ini";
    // Without require-input=false weston would not start on a machine with no input devices. The
    // zero idle time and locking=false keep it from blanking or locking the screen during a test.
    if (!write_text(config_path,
                    "[core]\nidle-time=0\nrequire-input=false\n[input-method]\npath=\n"
                    "[shell]\nlocking=false\npanel-position=none\n")) {
        error = "cannot write " + config_path;
        return false;
    }
    // The runtime folder is new, so the name can be fixed beforehand, and no search for the socket
    // is needed as there is with sway.
    compositor.wayland_display = "wayland-1";
    const std::vector<std::string> environment = {"PATH=/usr/local/bin:/usr/bin:/bin",
                                                  "HOME=" + compositor.folder,
                                                  "XDG_RUNTIME_DIR=" + compositor.runtime_dir};
    compositor.pid = start_as_account(
        account, environment,
        {"weston", "--backend=headless-backend.so", "--use-pixman",
         "--width=" + std::to_string(options.width), "--height=" + std::to_string(options.height),
         "--socket=" + compositor.wayland_display, "--config=" + config_path, "--idle-time=0"},
        compositor.log_path);
    if (compositor.pid < 0) {
        error = std::strerror(errno);
        return false;
    }
    const Clock::time_point start = Clock::now();
    // An answered round trip is the whole test of readiness here; the output's size is not
    // checked.
    while (seconds_since(start) < start_timeout_seconds) {
        if (!process_runs(compositor.pid)) {
            compositor.pid = -1;
            error = "weston ended at its start: " + end_of_log(compositor.log_path);
            return false;
        }
        if (answers_clients(compositor.runtime_dir, compositor.wayland_display)) {
            return true;
        }
        pause_briefly();
    }
    error = "weston was not ready in time: " + end_of_log(compositor.log_path);
    return false;
}

// mutter, as the test's own user, on a session bus of its own: its remote desktop lets in only
// clients of its user, and the saver finds its idle monitor there.
bool start_mutter(const CompositorOptions& options, const Account& account,
                  PrivateCompositor& compositor, std::string& error) {
    const std::string bus_path = compositor.folder + "/bus";
    compositor.bus_address = "unix:path=" + bus_path;
    // The memory backend keeps mutter's settings inside its process, so the user's own neither
    // change the test nor are changed by it.
    const std::vector<std::string> environment = {
        "PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + compositor.folder,
        "XDG_RUNTIME_DIR=" + compositor.runtime_dir,
        "DBUS_SESSION_BUS_ADDRESS=" + compositor.bus_address, "GSETTINGS_BACKEND=memory"};
    // --nofork keeps the daemon as the test's direct child, so that bus_pid is the process to
    // watch and to end.
    compositor.bus_pid = start_as_account(account, environment,
                                          {"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                           "--address=" + compositor.bus_address},
                                          compositor.log_path);
    compositor.wayland_display = "wayland-1";
    std::vector<std::string> command = {
        "mutter",
        "--headless",
        "--wayland",
        "--no-x11",
        "--wayland-display",
        compositor.wayland_display,
        "--virtual-monitor",
        std::to_string(options.width) + "x" + std::to_string(options.height)};
    for (const auto& [width, height] : options.more_outputs) {
        command.push_back("--virtual-monitor");
        command.push_back(std::to_string(width) + "x" + std::to_string(height));
    }
    // mutter connects to the bus as it starts, so the bus's socket has to exist first. One start
    // time serves both waits: if the bus took 5 seconds, mutter has 25 left. The loop also ends
    // when the daemon dies, rather than sitting out the limit.
    const Clock::time_point start = Clock::now();
    while (seconds_since(start) < start_timeout_seconds && access(bus_path.c_str(), F_OK) != 0 &&
           process_runs(compositor.bus_pid)) {
        pause_briefly();
    }
    compositor.pid = start_as_account(account, environment, command, compositor.log_path);
    if (compositor.bus_pid < 0 || compositor.pid < 0) {
        error = std::strerror(errno);
        return false;
    }
    while (seconds_since(start) < start_timeout_seconds) {
        if (!process_runs(compositor.pid)) {
            compositor.pid = -1;
            error = "mutter ended at its start: " + end_of_log(compositor.log_path);
            return false;
        }
        if (answers_clients(compositor.runtime_dir, compositor.wayland_display)) {
            sd_bus* bus = nullptr;
            // The connection is built by hand because sd-bus's default one takes its address from
            // the test's own environment. Being marked as a bus client makes it introduce itself
            // to the daemon, without which the daemon would not route its calls.
            if (sd_bus_new(&bus) < 0 ||
                sd_bus_set_address(bus, compositor.bus_address.c_str()) < 0 ||
                sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
                sd_bus_unref(bus);
                error = "cannot reach mutter's session bus at " + compositor.bus_address;
                return false;
            }
            // The compositor owns the connection from here on; stop_private_compositor closes and
            // releases it.
            compositor.session_bus = bus;
            return true;
        }
        pause_briefly();
    }
    error = "mutter was not ready in time: " + end_of_log(compositor.log_path);
    return false;
}

// The same string is the bus name that calls are sent to and the interface that has CreateSession;
// a session's methods are on the interface below.
constexpr const char* remote_desktop = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* remote_session_interface = "org.gnome.Mutter.RemoteDesktop.Session";

// One call on the remote desktop's session, with the arguments of `signature`.
template <typename... Arguments>
bool call_remote_session(const PrivateCompositor& compositor, const char* method,
                         const char* signature, Arguments... arguments) {
    // False under sway and weston, which have no session bus here, and under mutter until
    // start_remote_input has made its session.
    if (compositor.session_bus == nullptr || compositor.remote_session.empty()) {
        return false;
    }
    sd_bus_error failure = SD_BUS_ERROR_NULL;
    // The arguments go through C varargs, so their types have to match the signature exactly: "u"
    // reads 32 bits, "b" an int and "d" a double. An int passed for "d" would be read as garbage,
    // which is why move_pointer casts. The call waits for mutter's answer even though the reply is
    // not kept.
    const int called = sd_bus_call_method(
        compositor.session_bus, remote_desktop, compositor.remote_session.c_str(),
        remote_session_interface, method, &failure, nullptr, signature, arguments...);
    sd_bus_error_free(&failure);
    return called >= 0;
}

// The check for a positive pid matters: kill with -1 would signal every process that the user may
// signal, and with 0 the test's own process group. The wait has no limit, so the signal must be
// one that ends the process. Setting -1 makes a second call do nothing.
void end_process(pid_t& pid, int signal_number) {
    if (pid > 0) {
        kill(pid, signal_number);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
}

// The outer sway's window that holds the nested output `name`.
long output_window_id(const PrivateCompositor& compositor, const std::string& name) {
    std::string reply;
    if (swaymsg_on(compositor.outer_sway_socket, {"-r", "-t", "get_tree"}, reply) != 0) {
        return 0;
    }
    const nlohmann::json tree = nlohmann::json::parse(reply, nullptr, false);
    // 0 means that no window was found, and remove_output reads it so.
    long found = 0;
    // wlroots titles each output's window "wlroots - NAME".
    const std::function<void(const nlohmann::json&)> visit = [&](const nlohmann::json& node) {
        if (node.value("name", nlohmann::json()).is_string() &&
            node["name"].get<std::string>() == "wlroots - " + name) {
            found = node.value("id", 0L);
        }
        // The outer sway's config floats these windows, so they are listed under "floating_nodes";
        // a walk over "nodes" alone would miss them.
        for (const char* children : {"nodes", "floating_nodes"}) {
            if (node.contains(children)) {
                for (const nlohmann::json& child : node[children]) {
                    visit(child);
                }
            }
        }
    };
    if (tree.is_object()) {
        visit(tree);
    }
    return found;
}

// sway gives null for some texts, such as the app_id of an X11 window. The library's value()
// throws on a type other than the default's, so such a key is turned into an empty string here.
std::string text_of(const nlohmann::json& node, const char* key) {
    return node.contains(key) && node[key].is_string() ? node[key].get<std::string>() : "";
}

void collect_windows(const nlohmann::json& node, const std::string& output, bool floating,
                     std::vector<WindowInfo>& windows) {
    const std::string type = text_of(node, "type");
    // The output's name is handed down the tree: a window takes that of the nearest output above
    // it.
    const std::string here = type == "output" ? text_of(node, "name") : output;
    // Containers that merely arrange others have the same types but no pid, so the pid tells the
    // windows from them.
    if ((type == "con" || type == "floating_con") && node.contains("pid") &&
        node["pid"].is_number()) {
        WindowInfo window;
        window.id = node.value("id", 0L);
        window.name = text_of(node, "name");
        window.app_id = text_of(node, "app_id");
        window.shell = text_of(node, "shell");
        window.pid = node["pid"].get<long>();
        window.output = here;
        const nlohmann::json& rect = node["rect"];
        const nlohmann::json& content = node["window_rect"];
        // window_rect is relative to rect and leaves out the borders and the title bar. With rect
        // at 100, 50 and window_rect at 2, 20 the content starts at 102, 70.
        window.x = rect.value("x", 0) + content.value("x", 0);
        window.y = rect.value("y", 0) + content.value("y", 0);
        window.width = content.value("width", 0);
        window.height = content.value("height", 0);
        window.fullscreen = node.value("fullscreen_mode", 0) != 0;
        window.floating = floating || type == "floating_con";
        window.focused = node.value("focused", false);
        window.visible = node.value("visible", false);
        windows.push_back(window);
    }
    // Tiled children keep the floating state of what holds them, so a window inside a floating
    // container counts as floating too.
    if (node.contains("nodes")) {
        for (const nlohmann::json& child : node["nodes"]) {
            collect_windows(child, here, floating, windows);
        }
    }
    if (node.contains("floating_nodes")) {
        for (const nlohmann::json& child : node["floating_nodes"]) {
            collect_windows(child, here, true, windows);
        }
    }
}

// Sends one line of actions to the test pointer and waits for its answer.
bool pointer_action(const PrivateCompositor& compositor, const std::vector<std::string>& words) {
    if (compositor.pointer_pid <= 0) {
        // Where none is plugged in (weston), a pointer of its own says whether it can be.
        std::vector<std::string> command = {TAMSEL_TEST_POINTER};
        command.insert(command.end(), words.begin(), words.end());
        return run_quietly(under_compositor(compositor, command)) == 0;
    }
    // The words become one line: move, 5, -3 is sent as "move 5 -3 " with a newline.
    std::string line;
    for (const std::string& word : words) {
        line += word + " ";
    }
    line += "\n";
    // A socket rather than a pipe: a pointer that died fails the send instead of raising SIGPIPE.
    if (send(compositor.pointer_channel, line.data(), line.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(line.size())) {
        return false;
    }
    std::string answer;
    char character = 0;
    pollfd readable = {compositor.pointer_channel, POLLIN, 0};
    // Reads byte by byte up to the newline, so that nothing of a later answer is consumed. The
    // time limit applies to each byte anew. A timeout or a pointer that has ended leaves an
    // incomplete answer, which is not "done" and so gives false.
    while (poll(&readable, 1, static_cast<int>(start_timeout_seconds * 1000)) > 0 &&
           read(compositor.pointer_channel, &character, 1) == 1 && character != '\n') {
        answer += character;
    }
    return answer == "done";
}

bool run_in_compositor(const PrivateCompositor& compositor,
                       const std::vector<std::string>& command) {
    return run_quietly(under_compositor(compositor, command)) == 0;
}

// Starts the test pointer, fed through a socket, and waits for its first answer: the compositor
// then has the pointer device.
bool plug_in_pointer(PrivateCompositor& compositor, std::string& error) {
    int channel[2];
    // Close-on-exec keeps both ends out of the other programs that the test starts. The copies
    // that dup2 makes in the child do not carry the flag, so the pointer has the channel as its
    // input and output and nothing more.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) {
        error = std::strerror(errno);
        return false;
    }
    std::vector<std::string> words = under_compositor(compositor, {TAMSEL_TEST_POINTER});
    std::vector<char*> argv = exec_arguments(words);
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(channel[1], STDIN_FILENO);
        dup2(channel[1], STDOUT_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // With the test's copy of this end closed, a pointer that dies gives an end of file at the
    // next read instead of a wait until the timeout.
    close(channel[1]);
    // Both fields are set before the first action because pointer_action works on them, and so
    // that a failed start is still cleaned up by stop_private_compositor.
    compositor.pointer_pid = pid;
    compositor.pointer_channel = channel[0];
    // Its first motion, which starts the timer that hides the cursor when it is not shown.
    if (pid < 0 || !pointer_action(compositor, {"move", "0", "0"})) {
        error = "the test pointer did not plug in";
        return false;
    }
    return true;
}

// XWayland lets in only its own user's clients; the tests' programs run as root, so the server's
// user switches its access control off (as `xhost +` would). A private server, for one test.
bool let_every_local_user_in(const std::string& display_name) {
    const Account account = compositor_account();
    // The account is changed in a child, since a process that has given up root this way cannot
    // take it back and the test goes on as root.
    const pid_t pid = fork();
    if (pid == 0) {
        // The group goes first: after setuid the process would no longer have the right to change
        // it.
        if (setgid(account.gid) != 0 || setuid(account.uid) != 0) {
            _exit(1);
        }
        Display* display = XOpenDisplay(display_name.c_str());
        if (display == nullptr) {
            _exit(1);
        }
        XDisableAccessControl(display);
        // Xlib holds requests back in a buffer; closing the display sends them. Without it, _exit
        // would drop the request.
        XCloseDisplay(display);
        _exit(0);
    }
    int status = -1;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

}  // namespace

bool start_private_compositor(const CompositorOptions& options, PrivateCompositor& compositor,
                              std::string& error) {
    // Everything held before is forgotten, so a compositor still running in this object has to be
    // stopped first, or its process ids and folder are lost.
    compositor = PrivateCompositor();
    compositor.kind = options.kind;
    char folder[] = "/tmp/tamsel-wayland-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    compositor.folder = folder;
    compositor.runtime_dir = compositor.folder + "/runtime";
    compositor.log_path = compositor.folder + "/compositor.log";
    // mutter's remote desktop lets in only clients of its own user: it runs as the test's.
    const Account account =
        options.kind == CompositorKind::Mutter ? own_account() : compositor_account();
    // The folder and everything in it belongs to the compositor's account; the runtime folder
    // is private to it, as Wayland asks.
    mkdir(compositor.runtime_dir.c_str(), 0700);
    // The result of mkdir is not looked at, but a runtime folder that was not made fails here.
    // mkdtemp makes its folder 0700; 0755 lets other accounts pass through it, while the runtime
    // folder stays closed to them.
    if (chown(folder, account.uid, account.gid) != 0 ||
        chown(compositor.runtime_dir.c_str(), account.uid, account.gid) != 0 ||
        chmod(folder, 0755) != 0 || chmod(compositor.runtime_dir.c_str(), 0700) != 0) {
        error = std::string("cannot hand the compositor its folder: ") + std::strerror(errno);
        std::filesystem::remove_all(compositor.folder);
        return false;
    }
    const bool started =
        options.kind == CompositorKind::Sway
            ? start_sway(options, account, compositor, error) && plug_in_pointer(compositor, error)
        : options.kind == CompositorKind::Weston
            ? start_weston(options, account, compositor, error)
            : start_mutter(options, account, compositor, error);
    // Whatever did start, such as an outer sway or the bus, is ended as well. The folder goes with
    // it and the log too, which is why the error messages quote the log's end.
    if (!started) {
        stop_private_compositor(compositor, SIGKILL);
    }
    return started;
}

void stop_private_compositor(PrivateCompositor& compositor, int signal_number) {
    if (compositor.pointer_channel >= 0) {
        close(compositor.pointer_channel);
        compositor.pointer_channel = -1;
    }
    end_process(compositor.pointer_pid, SIGKILL);
    // Accepts null and returns null, so the field is cleared in the same step, also for sway and
    // weston.
    compositor.session_bus = sd_bus_flush_close_unref(compositor.session_bus);
    compositor.remote_session.clear();
    end_process(compositor.pid, signal_number);
    end_process(compositor.outer_pid, signal_number);
    end_process(compositor.session_manager_pid, SIGTERM);
    end_process(compositor.bus_pid, SIGTERM);
    if (!compositor.folder.empty()) {
        std::error_code ignored;
        // Removed after the processes have ended, so that none of them writes into it meanwhile.
        // The error code keeps a failed removal from throwing in a test's cleanup.
        std::filesystem::remove_all(compositor.folder, ignored);
        compositor.folder.clear();
    }
}

bool compositor_is_running(const PrivateCompositor& compositor) {
    return process_runs(compositor.pid);
}

// To be read before stop_private_compositor, which removes the log with its folder.
std::string compositor_log(const PrivateCompositor& compositor) {
    return file_bytes(compositor.log_path);
}

// Clients resolve the display's short name inside XDG_RUNTIME_DIR, so the two belong together. The
// other two are added where they exist: SWAYSOCK for sway, the bus address for mutter.
std::vector<std::string> compositor_environment(const PrivateCompositor& compositor) {
    std::vector<std::string> settings = {"WAYLAND_DISPLAY=" + compositor.wayland_display,
                                         "XDG_RUNTIME_DIR=" + compositor.runtime_dir};
    if (!compositor.sway_socket.empty()) {
        settings.push_back("SWAYSOCK=" + compositor.sway_socket);
    }
    if (!compositor.bus_address.empty()) {
        settings.push_back("DBUS_SESSION_BUS_ADDRESS=" + compositor.bus_address);
    }
    return settings;
}

std::vector<std::string> under_compositor(const PrivateCompositor& compositor,
                                          const std::vector<std::string>& command) {
    // Without -i, unlike in start_as_account: the command keeps the test's environment, and the
    // compositor's settings are laid over it.
    std::vector<std::string> words = {"env"};
    const std::vector<std::string> settings = compositor_environment(compositor);
    words.insert(words.end(), settings.begin(), settings.end());
    words.insert(words.end(), command.begin(), command.end());
    return words;
}

bool swaymsg(const PrivateCompositor& compositor, const std::vector<std::string>& words,
             std::string& reply) {
    return swaymsg_on(compositor.sway_socket, words, reply) == 0;
}

std::vector<OutputInfo> list_outputs(const PrivateCompositor& compositor) {
    return outputs_on(compositor.sway_socket);
}

// sway does not say what the new output is called, so it is found by comparing the lists:
// HEADLESS-1 before and HEADLESS-1, HEADLESS-2 after give HEADLESS-2. Its size can be asked for
// only once the name is known, and all the waits share one time limit.
bool add_output(PrivateCompositor& compositor, int width, int height, std::string& name,
                std::string& error) {
    std::vector<std::string> before;
    for (const OutputInfo& output : list_outputs(compositor)) {
        before.push_back(output.name);
    }
    std::string reply;
    if (!swaymsg(compositor, {"create_output"}, reply)) {
        error = "create_output failed: " + reply;
        return false;
    }
    name.clear();
    const Clock::time_point start = Clock::now();
    while (name.empty() && seconds_since(start) < start_timeout_seconds) {
        for (const OutputInfo& output : list_outputs(compositor)) {
            if (std::find(before.begin(), before.end(), output.name) == before.end()) {
                name = output.name;
            }
        }
        if (name.empty()) {
            pause_briefly();
        }
    }
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (name.empty() || !swaymsg(compositor, {"output", name, "resolution", size}, reply)) {
        error = "the new output did not come or took no size: " + reply;
        return false;
    }
    while (seconds_since(start) < start_timeout_seconds) {
        if (has_active_output(compositor.sway_socket, name, width, height)) {
            return true;
        }
        pause_briefly();
    }
    error = "output " + name + " did not become " + size;
    return false;
}

bool remove_output(PrivateCompositor& compositor, const std::string& name, std::string& error) {
    if (compositor.outer_pid <= 0) {
        error = "sway 1.7 cannot remove a headless output: start with removable_outputs";
        return false;
    }
    // The window belongs to the outer sway, so the request goes to that one's socket. Its id picks
    // out exactly this window, and closing it makes the nested sway drop the output.
    const long window = output_window_id(compositor, name);
    std::string reply;
    if (window == 0 ||
        swaymsg_on(compositor.outer_sway_socket,
                   {"[con_id=" + std::to_string(window) + "]", "kill"}, reply) != 0) {
        error = "no window holds output " + name;
        return false;
    }
    const Clock::time_point start = Clock::now();
    while (seconds_since(start) < start_timeout_seconds) {
        bool listed = false;
        for (const OutputInfo& output : list_outputs(compositor)) {
            listed = listed || output.name == name;
        }
        if (!listed) {
            return true;
        }
        pause_briefly();
    }
    error = "output " + name + " is still there";
    return false;
}

// Empty when sway could not be asked, as well as when it has no windows.
std::vector<WindowInfo> list_windows(const PrivateCompositor& compositor) {
    std::vector<WindowInfo> windows;
    std::string reply;
    if (!swaymsg(compositor, {"-r", "-t", "get_tree"}, reply)) {
        return windows;
    }
    const nlohmann::json tree = nlohmann::json::parse(reply, nullptr, false);
    if (tree.is_object()) {
        collect_windows(tree, "", false, windows);
    }
    return windows;
}

// The text must equal the whole title or the whole app_id, and a window on a hidden workspace does
// not count. On a timeout `window` is left as it was.
bool wait_for_listed_window(const PrivateCompositor& compositor, const std::string& title_or_app_id,
                            double timeout_seconds, WindowInfo& window) {
    const Clock::time_point start = Clock::now();
    while (seconds_since(start) < timeout_seconds) {
        for (const WindowInfo& listed : list_windows(compositor)) {
            if ((listed.name == title_or_app_id || listed.app_id == title_or_app_id) &&
                listed.visible) {
                window = listed;
                return true;
            }
        }
        pause_briefly();
    }
    return false;
}

bool take_screenshot(const PrivateCompositor& compositor, const std::string& output,
                     RgbImage& image, std::string& error) {
    char path[] = "/tmp/tamsel-wayland-shot-XXXXXX";
    const int file = mkstemp(path);
    if (file < 0) {
        error = std::strerror(errno);
        return false;
    }
    // Only the unique name is needed; grim opens the path itself and writes over the empty file.
    close(file);
    // Compression level 0 trades size for speed, which counts when wait_for_screenshot takes one
    // picture after another.
    std::vector<std::string> command = {"grim", "-t", "png", "-l", "0"};
    // Without -o grim puts all outputs into one picture.
    if (!output.empty()) {
        command.insert(command.end(), {"-o", output});
    }
    command.emplace_back(path);
    std::string errors;
    const bool taken = run_quietly(under_compositor(compositor, command), nullptr, &errors) == 0 &&
                       read_png(path, image, error);
    if (!taken && error.empty()) {
        error = "grim failed: " + errors;
    }
    unlink(path);
    return taken;
}

// Takes at least one screenshot, even with a timeout of 0. A screenshot that fails ends the wait
// at once, while one that does not show what is wanted is followed by another. After a timeout
// `image` holds the last picture, for the test to look into.
bool wait_for_screenshot(const PrivateCompositor& compositor, const std::string& output,
                         bool (*wanted)(const RgbImage& image, const void* context),
                         const void* context, double timeout_seconds, RgbImage& image,
                         std::string& error) {
    const Clock::time_point start = Clock::now();
    do {
        if (!take_screenshot(compositor, output, image, error)) {
            return false;
        }
        if (wanted(image, context)) {
            return true;
        }
        pause_briefly();
    } while (seconds_since(start) < timeout_seconds);
    error = "no screenshot of " + (output.empty() ? std::string("the outputs") : output) +
            " showed what was awaited";
    return false;
}

bool type_characters(const PrivateCompositor& compositor, const std::string& text) {
    // wtype makes a virtual keyboard of its own for each run. The -s 100 has it wait 100 ms, so
    // that the keyboard is already there for a while when the first key comes.
    return run_in_compositor(compositor, {"wtype", "-s", "100", text});
}

// The name is an XKB key name such as Escape or Left, not the character that the key types.
bool press_named_key(const PrivateCompositor& compositor, const std::string& key_name) {
    return run_in_compositor(compositor, {"wtype", "-s", "100", "-k", key_name});
}

bool start_remote_input(PrivateCompositor& compositor, std::string& error) {
    sd_bus* bus = compositor.session_bus;
    if (bus == nullptr) {
        error = "input through the remote desktop needs mutter";
        return false;
    }
    // mutter may not have its remote desktop on the bus yet as its socket takes clients.
    const Clock::time_point start = Clock::now();
    std::string last_error;
    while (seconds_since(start) < start_timeout_seconds) {
        sd_bus_error failure = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        const char* path = nullptr;
        if (sd_bus_call_method(bus, remote_desktop, "/org/gnome/Mutter/RemoteDesktop",
                               remote_desktop, "CreateSession", &failure, &reply, "") >= 0 &&
            sd_bus_message_read(reply, "o", &path) >= 0) {
            // The path points into the reply, so it is copied into the compositor before the reply
            // is released below.
            compositor.remote_session = path;
        } else {
            last_error = failure.message != nullptr ? failure.message : "no answer";
        }
        sd_bus_message_unref(reply);
        sd_bus_error_free(&failure);
        // The session is made until it succeeds but started once: a refused Start is reported, not
        // tried again.
        if (!compositor.remote_session.empty()) {
            if (call_remote_session(compositor, "Start", "")) {
                return true;
            }
            error = "mutter's remote desktop session did not start";
            return false;
        }
        pause_briefly();
    }
    error = "mutter's remote desktop made no session: " + last_error;
    return false;
}

namespace {

constexpr const char* session_manager = "org.gnome.SessionManager";
constexpr const char* session_manager_path = "/org/gnome/SessionManager";
// GSM_INHIBITOR_FLAG_IDLE, in gnome-session's flags of inhibited actions.
constexpr std::uint32_t idle_inhibited_flag = 8;

// The stand-in's AddProperty and the properties' Set take the same arguments.
bool set_inhibited_actions(const PrivateCompositor& compositor, const char* interface,
                           const char* method, std::uint32_t actions) {
    sd_bus_error failure = SD_BUS_ERROR_NULL;
    // A variant takes the signature of its content and then the value, so "v" uses up both "u" and
    // the actions, which must be 32 bits wide.
    const int called = sd_bus_call_method(
        compositor.session_bus, session_manager, session_manager_path, interface, method, &failure,
        nullptr, "ssv", session_manager, "InhibitedActions", "u", actions);
    sd_bus_error_free(&failure);
    return called >= 0;
}

}  // namespace

bool start_session_manager(PrivateCompositor& compositor, std::string& error) {
    if (compositor.session_bus == nullptr) {
        error = "a session manager needs mutter's bus";
        return false;
    }
    // Runs dbusmock on mutter's private bus, where it takes gnome-session's name; its three
    // arguments are the bus name, the object's path and the interface.
    compositor.session_manager_pid = start_as_account(
        own_account(),
        {"PATH=/usr/local/bin:/usr/bin:/bin", "DBUS_SESSION_BUS_ADDRESS=" + compositor.bus_address},
        {"/usr/bin/python3", "-m", "dbusmock", session_manager, session_manager_path,
         session_manager},
        compositor.log_path);
    const Clock::time_point start = Clock::now();
    while (seconds_since(start) < start_timeout_seconds) {
        if (!process_runs(compositor.session_manager_pid)) {
            compositor.session_manager_pid = -1;
            error = "the session manager's stand-in ended: " + end_of_log(compositor.log_path);
            return false;
        }
        if (set_inhibited_actions(compositor, "org.freedesktop.DBus.Mock", "AddProperty", 0)) {
            return true;
        }
        pause_briefly();
    }
    error = "the session manager's stand-in did not come on the bus";
    return false;
}

// Needs start_session_manager first, which creates the property that is set here.
bool set_idle_inhibited(const PrivateCompositor& compositor, bool inhibited) {
    // Set sends PropertiesChanged, which mutter follows.
    return set_inhibited_actions(compositor, "org.freedesktop.DBus.Properties", "Set",
                                 inhibited ? idle_inhibited_flag : 0);
}

// The code is an evdev key code. 1 presses and 0 releases; if the press is refused, no release is
// sent.
bool press_key_code(const PrivateCompositor& compositor, unsigned code) {
    return call_remote_session(compositor, "NotifyKeyboardKeycode", "ub", code, 1) &&
           call_remote_session(compositor, "NotifyKeyboardKeycode", "ub", code, 0);
}

// The motion is relative to where the pointer stands. mutter takes it through the session of
// start_remote_input, the others through the test pointer.
bool move_pointer(const PrivateCompositor& compositor, int dx, int dy) {
    if (compositor.kind == CompositorKind::Mutter) {
        return call_remote_session(compositor, "NotifyPointerMotionRelative", "dd",
                                   static_cast<double>(dx), static_cast<double>(dy));
    }
    return pointer_action(compositor, {"move", std::to_string(dx), std::to_string(dy)});
}

bool click_pointer_button(const PrivateCompositor& compositor, const std::string& button) {
    return pointer_action(compositor, {"click", button});
}

namespace {

// Starts the test window with the options and waits until it shows a picture.
StartedTool start_test_window(const PrivateCompositor& compositor,
                              const std::vector<std::string>& options, const std::string& scratch) {
    // A folder of its own, so that its output never mixes with another tool's in `scratch`.
    static int windows_started = 0;
    // The number counts over the whole test process, so two windows with the same scratch folder
    // still get different ones.
    const std::string folder = scratch + "/solid-window-" + std::to_string(++windows_started);
    std::filesystem::create_directories(folder);
    std::vector<std::string> command = {TAMSEL_TEST_WINDOW};
    command.insert(command.end(), options.begin(), options.end());
    StartedTool window = start_tool(under_compositor(compositor, command), folder);
    const Clock::time_point start = Clock::now();
    while (seconds_since(start) < start_timeout_seconds) {
        // The window prints "shown " once its picture is up. The output is a file, read anew in
        // each round.
        if (file_bytes(window.output_path).find("shown ") != std::string::npos) {
            return window;
        }
        if (waitpid(window.pid, nullptr, WNOHANG) != 0) {
            break;
        }
        pause_briefly();
    }
    // A window that ended early or showed nothing in time is returned with pid -1, by which the
    // caller can tell the failure.
    stop_solid_window(window);
    return window;
}

}  // namespace

StartedTool start_solid_window(const PrivateCompositor& compositor, const std::string& colour,
                               const std::string& fullscreen_output, const std::string& scratch) {
    std::vector<std::string> options = {"--colour", colour};
    // An empty output name gives an ordinary window instead of a fullscreen one.
    if (!fullscreen_output.empty()) {
        options.insert(options.end(), {"--output", fullscreen_output});
    }
    return start_test_window(compositor, options, scratch);
}

StartedTool start_panel(const PrivateCompositor& compositor, const std::string& colour, int height,
                        const std::string& scratch) {
    return start_test_window(compositor, {"--colour", colour, "--panel", std::to_string(height)},
                             scratch);
}

void stop_solid_window(StartedTool& window) {
    if (window.pid > 0) {
        kill(window.pid, SIGTERM);
        wait_for_tool(window, 10);
    }
    window.pid = -1;
}

std::string xwayland_display(const PrivateCompositor& compositor) {
    // sway sets DISPLAY for what it starts once XWayland listens; its own child tells it.
    const std::string path = compositor.folder + "/xwayland-display";
    std::string reply;
    // The value is written under another name and then renamed within the folder, so the loop
    // below finds either no file or a complete one. The folder belongs to the compositor's
    // account, as which sway runs this command.
    if (!swaymsg(compositor,
                 {"exec",
                  "printf '%s\\n' \"$DISPLAY\" >" + path + ".new && mv " + path + ".new " + path},
                 reply)) {
        return "";
    }
    const Clock::time_point start = Clock::now();
    while (seconds_since(start) < start_timeout_seconds) {
        const std::string display = file_bytes(path);
        if (!display.empty()) {
            // ":1" and a newline give ":1". With DISPLAY unset the file holds just the newline, so
            // the name is empty and the call fails at once instead of waiting on. A name is
            // returned only after access has been opened for the test's programs.
            const std::string name = display.substr(0, display.find('\n'));
            return !name.empty() && let_every_local_user_in(name) ? name : "";
        }
        pause_briefly();
    }
    return "";
}

// The whole output is searched each time, so text printed before this call counts too. A test that
// awaits a second occurrence needs another text.
bool wait_for_output(const StartedTool& tool, const std::string& text, double timeout_seconds) {
    const auto give_up = std::chrono::steady_clock::now() +
                         std::chrono::milliseconds(static_cast<int>(timeout_seconds * 1000));
    while (std::chrono::steady_clock::now() < give_up) {
        if (file_bytes(tool.output_path).find(text) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The colour is 0xRRGGBB: the bytes 255, 128, 0 compare as 0xFF8000. The bound is written as
// offset + 2 so that an empty image does not wrap below zero.
long pixels_of_colour(const RgbImage& image, std::uint32_t colour) {
    long count = 0;
    for (std::size_t offset = 0; offset + 2 < image.pixels.size(); offset += 3) {
        const std::uint32_t pixel = static_cast<std::uint32_t>(image.pixels[offset]) << 16 |
                                    static_cast<std::uint32_t>(image.pixels[offset + 1]) << 8 |
                                    image.pixels[offset + 2];
        count += pixel == colour ? 1 : 0;
    }
    return count;
}

// Counts bytes, not pixels: a pixel that differs in red and blue adds 2. Pictures of different
// sizes give -1, so a caller must test for 0 and not for "few enough" alone.
long channels_differing(const RgbImage& a, const RgbImage& b) {
    if (a.width != b.width || a.height != b.height) {
        return -1;
    }
    long differing = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        differing += a.pixels[i] != b.pixels[i] ? 1 : 0;
    }
    return differing;
}

// For wait_for_screenshot: the context must point to an RgbImage. Different sizes give -1 and so
// count as not the same.
bool same_picture(const RgbImage& image, const void* expected) {
    return channels_differing(image, *static_cast<const RgbImage*>(expected)) == 0;
}

// The context points to a 32-bit colour. The test for an empty picture is needed because 0
// matching pixels of 0 would otherwise pass.
bool shows_only_colour(const RgbImage& image, const void* colour) {
    return !image.pixels.empty() &&
           pixels_of_colour(image, *static_cast<const std::uint32_t*>(colour)) ==
               static_cast<long>(image.pixels.size() / 3);
}

// Holds when the colour is gone altogether and the picture is mostly, but not wholly, black. At
// 640 x 480, which is 307200 pixels, between 153601 and 307199 of them must be black, so an
// entirely black screen does not pass as the scene.
bool shows_the_scene_without(const RgbImage& image, const void* colour) {
    const auto pixels = static_cast<long>(image.pixels.size() / 3);
    const long black = pixels_of_colour(image, 0x000000);
    return pixels > 0 && pixels_of_colour(image, *static_cast<const std::uint32_t*>(colour)) == 0 &&
           black > pixels / 2 && black < pixels;
}

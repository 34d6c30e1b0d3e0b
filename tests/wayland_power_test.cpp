// The Wayland saver on battery and in the power-saver profile: UPower and power-profiles-daemon
// played by python3-dbusmock on a private bus, named to the saver by DBUS_SYSTEM_BUS_ADDRESS as
// the system bus, under headless sway. What the saver draws is counted in its own log of the
// protocol (WAYLAND_DEBUG): one buffer attached a frame. A held saver draws nothing however long
// it is watched; one that runs draws on.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/private_wayland_compositor.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* upower = "org.freedesktop.UPower";
constexpr const char* upower_path = "/org/freedesktop/UPower";
constexpr const char* profiles = "net.hadess.PowerProfiles";
constexpr const char* profiles_path = "/net/hadess/PowerProfiles";

// A bus of the test's own in a folder under /tmp (a socket's path has room for little), with the
// test's connection to it.
struct PrivateBus {
    std::string folder;
    std::string address;
    StartedTool daemon;
    sd_bus* connection = nullptr;
};

bool start_private_bus(PrivateBus& bus, const std::string& scratch, std::string& error) {
    char folder[] = "/tmp/tamsel-bus.XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        error = "no folder for the bus";
        return false;
    }
    bus.folder = folder;
    bus.address = "unix:path=" + bus.folder + "/system_bus_socket";
    // The session's configuration lets every client own any name, as the mocks must.
    bus.daemon =
        start_tool({"dbus-daemon", "--session", "--nofork", "--address=" + bus.address}, scratch);
    const auto give_up = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < give_up) {
        sd_bus* connection = nullptr;
        if (sd_bus_new(&connection) >= 0 &&
            sd_bus_set_address(connection, bus.address.c_str()) >= 0 &&
            sd_bus_set_bus_client(connection, 1) >= 0 && sd_bus_start(connection) >= 0) {
            bus.connection = connection;
            return true;
        }
        sd_bus_unref(connection);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    error = "the private bus did not start: " + file_bytes(bus.daemon.errors_path);
    return false;
}

void stop_private_bus(PrivateBus& bus) {
    bus.connection = sd_bus_flush_close_unref(bus.connection);
    if (bus.daemon.pid > 0) {
        kill(bus.daemon.pid, SIGTERM);
        wait_for_tool(bus.daemon, 10);
    }
    if (!bus.folder.empty()) {
        std::filesystem::remove_all(bus.folder);
        bus.folder.clear();
    }
}

bool has_owner(const PrivateBus& bus, const char* name) {
    sd_bus_message* reply = nullptr;
    int owned = 0;
    const bool asked = sd_bus_call_method(bus.connection, "org.freedesktop.DBus",
                                          "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                          "NameHasOwner", nullptr, &reply, "s", name) >= 0 &&
                       sd_bus_message_read(reply, "b", &owned) >= 0;
    sd_bus_message_unref(reply);
    return asked && owned != 0;
}

// A service of dbusmock's templates, with its parameters in JSON; it has its name on return.
StartedTool start_mock(const PrivateBus& bus, const char* service, const std::string& name,
                       const std::string& parameters, const std::string& scratch) {
    StartedTool mock =
        start_tool({"env", "DBUS_SYSTEM_BUS_ADDRESS=" + bus.address, TAMSEL_SYSTEM_PYTHON, "-m",
                    "dbusmock", "--system", "--template", name, "-p", parameters},
                   scratch);
    const auto give_up = Clock::now() + std::chrono::seconds(30);
    while (!has_owner(bus, service) && Clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return mock;
}

void stop_mock(StartedTool& mock) {
    if (mock.pid > 0) {
        kill(mock.pid, SIGTERM);
        wait_for_tool(mock, 10);
    }
}

// Changes a property of the mock's while it runs, which tells its clients by PropertiesChanged.
bool update_property(const PrivateBus& bus, const char* service, const char* path,
                     const char* property, const char* type, const void* value) {
    sd_bus_message* call = nullptr;
    int result = sd_bus_message_new_method_call(bus.connection, &call, service, path,
                                                "org.freedesktop.DBus.Mock", "UpdateProperties");
    result = result < 0 ? result : sd_bus_message_append(call, "s", service);
    result = result < 0 ? result : sd_bus_message_open_container(call, 'a', "{sv}");
    result = result < 0 ? result : sd_bus_message_open_container(call, 'e', "sv");
    result = result < 0 ? result : sd_bus_message_append(call, "s", property);
    result = result < 0 ? result : sd_bus_message_open_container(call, 'v', type);
    result = result < 0 ? result : sd_bus_message_append_basic(call, type[0], value);
    for (int level = 0; level < 3 && result >= 0; ++level) {
        result = sd_bus_message_close_container(call);
    }
    result = result < 0 ? result : sd_bus_call(bus.connection, call, 0, nullptr, nullptr);
    sd_bus_message_unref(call);
    return result >= 0;
}

bool set_on_battery(const PrivateBus& bus, bool on_battery) {
    const int value = on_battery ? 1 : 0;
    return update_property(bus, upower, upower_path, "OnBattery", "b", &value);
}

bool set_profile(const PrivateBus& bus, const char* profile) {
    return update_property(bus, profiles, profiles_path, "ActiveProfile", "s", profile);
}

// The frames that the saver has drawn so far: the buffers attached in its protocol log.
long frames_drawn(const StartedTool& saver) {
    const std::string log = file_bytes(saver.errors_path);
    long frames = 0;
    for (std::size_t at = log.find(".attach("); at != std::string::npos;
         at = log.find(".attach(", at + 1)) {
        ++frames;
    }
    return frames;
}

// A held saver holds a frame of the rings at rest, which the scene reaches within a cycle of four
// seconds: at `fps` frames a second, the most frames that it draws on before it holds.
constexpr long at_most_a_cycle(long fps) {
    return 4 * fps + 2;
}

// Waits until the saver has drawn its first frame and then none for `quiet_seconds`, which a
// saver that runs at 20 frames a second or more does only when the machine stalls it; returns
// its frames so far, or -1 after the timeout.
long frames_once_held(const StartedTool& saver, double quiet_seconds = 2.5) {
    const auto give_up = Clock::now() + std::chrono::seconds(40);
    long frames = frames_drawn(saver);
    auto since = Clock::now();
    while (Clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const long now = frames_drawn(saver);
        if (now != frames || now == 0) {
            frames = now;
            since = Clock::now();
        } else if (Clock::now() - since >= std::chrono::duration<double>(quiet_seconds)) {
            return frames;
        }
    }
    return -1;
}

// Whether the saver draws `more` frames beyond `frames` within a generous time.
bool draws_on(const StartedTool& saver, long frames, long more = 10) {
    const auto give_up = Clock::now() + std::chrono::seconds(40);
    while (Clock::now() < give_up) {
        if (frames_drawn(saver) >= frames + more) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Every line of its standard error is libwayland's log of the protocol: it said nothing itself.
std::string lines_not_of_the_log(const std::string& errors) {
    std::string said;
    for (std::size_t start = 0; start < errors.size();) {
        std::size_t end = errors.find('\n', start);
        end = end == std::string::npos ? errors.size() : end + 1;
        if (errors[start] != '[') {
            said += errors.substr(start, end - start);
        }
        start = end;
    }
    return said;
}

// A scratch folder of the test's own: the tests run side by side.
std::string test_scratch(const std::string& what) {
    return scratch_folder(std::string("wayland_power_") +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                          what);
}

bool the_scene(const RgbImage& image, const void*) {
    const auto pixels = static_cast<long>(image.pixels.size() / 3);
    const long black = pixels_of_colour(image, 0x000000);
    return pixels > 0 && black > pixels / 2 && black < pixels;
}

class WaylandPower : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(start_private_compositor({}, compositor, error)) << error;
        ASSERT_TRUE(start_private_bus(bus, test_scratch("bus"), error)) << error;
    }

    void TearDown() override {
        stop_saver();
        stop_mock(upower_mock);
        stop_mock(profiles_mock);
        stop_private_bus(bus);
        stop_private_compositor(compositor, SIGTERM);
    }

    void start_saver(const std::vector<std::string>& options, const std::string& bus_address) {
        std::vector<std::string> command = {"env", "DBUS_SYSTEM_BUS_ADDRESS=" + bus_address,
                                            "WAYLAND_DEBUG=client", TAMSEL_SAVER};
        command.insert(command.end(), options.begin(), options.end());
        saver = start_tool(under_compositor(compositor, command), test_scratch("saver"));
        ASSERT_GT(saver.pid, 0);
    }

    // Ends it by a signal, as it must end, and returns what it said.
    std::string stop_saver() {
        if (saver.pid <= 0) {
            return "";
        }
        kill(saver.pid, SIGTERM);
        const ToolRun run = wait_for_tool(saver, 20);
        EXPECT_EQ(run.signal, SIGTERM)
            << run.errors.substr(run.errors.size() > 2000 ? run.errors.size() - 2000 : 0);
        return lines_not_of_the_log(run.errors);
    }

    PrivateCompositor compositor;
    PrivateBus bus;
    StartedTool upower_mock;
    StartedTool profiles_mock;
    StartedTool saver;
    std::string error;
};

TEST_F(WaylandPower, TheWallpaperHoldsItsFrameOnBatteryAndRunsOnMains) {
    upower_mock =
        start_mock(bus, upower, "upower", R"({"OnBattery": true})", test_scratch("upower"));
    start_saver({"--wallpaper"}, bus.address);
    // It runs on to the first frame of the rings at rest, and then draws no more.
    const long held = frames_once_held(saver);
    EXPECT_GE(held, 1);
    EXPECT_LE(held, at_most_a_cycle(20));
    RgbImage shot;
    EXPECT_TRUE(wait_for_screenshot(compositor, "HEADLESS-1", the_scene, nullptr, 20, shot, error))
        << error;

    ASSERT_TRUE(set_on_battery(bus, false));
    EXPECT_TRUE(draws_on(saver, held)) << frames_drawn(saver) << " frames";

    const long running = frames_drawn(saver);
    ASSERT_TRUE(set_on_battery(bus, true));
    const long held_again = frames_once_held(saver);
    EXPECT_GE(held_again, held + 10);
    EXPECT_LE(held_again, running + at_most_a_cycle(20));
    // The picture stays: the frame it held.
    EXPECT_TRUE(wait_for_screenshot(compositor, "HEADLESS-1", the_scene, nullptr, 20, shot, error))
        << error;
    EXPECT_EQ(frames_drawn(saver), held_again);
    EXPECT_EQ(stop_saver(), "");
}

TEST_F(WaylandPower, TheWallpaperHoldsInThePowerSaverProfile) {
    profiles_mock = start_mock(bus, profiles, "power_profiles_daemon",
                               R"({"ActiveProfile": "power-saver"})", test_scratch("profiles"));
    start_saver({"--wallpaper"}, bus.address);
    const long held = frames_once_held(saver);
    EXPECT_GE(held, 1);
    EXPECT_LE(held, at_most_a_cycle(20));
    ASSERT_TRUE(set_profile(bus, "balanced"));
    EXPECT_TRUE(draws_on(saver, held)) << frames_drawn(saver) << " frames";
    ASSERT_TRUE(set_profile(bus, "power-saver"));
    EXPECT_GE(frames_once_held(saver), held + 10);
    EXPECT_EQ(stop_saver(), "");
}

// A hold keeps the frame that each surface shows: a surface that has none yet, on an output
// plugged in while it holds, gets one, and the hold goes on.
TEST_F(WaylandPower, AnOutputPluggedInWhileItHoldsGetsAFrameAndTheHoldGoesOn) {
    upower_mock =
        start_mock(bus, upower, "upower", R"({"OnBattery": true})", test_scratch("upower"));
    start_saver({"--wallpaper"}, bus.address);
    const long held = frames_once_held(saver);
    ASSERT_GE(held, 1);
    std::string added;
    ASSERT_TRUE(add_output(compositor, 800, 600, added, error)) << error;
    RgbImage shot;
    EXPECT_TRUE(wait_for_screenshot(compositor, added, the_scene, nullptr, 20, shot, error))
        << error;
    EXPECT_EQ(shot.width, 800);
    const long held_again = frames_once_held(saver);
    EXPECT_GT(held_again, held);
    EXPECT_LE(held_again, held + 2 * at_most_a_cycle(20));
    EXPECT_EQ(stop_saver(), "");
}

// On battery, each mode as --on-battery says, or as its default.
TEST_F(WaylandPower, OnBatteryTheModesHoldOrRunAsTold) {
    upower_mock =
        start_mock(bus, upower, "upower", R"({"OnBattery": true})", test_scratch("upower"));
    const struct {
        std::vector<std::string> options;
        bool holds;
        long fps;
    } cases[] = {
        {{"--wallpaper", "--on-battery", "run"}, false, 20},
        {{"--wallpaper", "--on-battery", "hold"}, true, 20},
        {{"--cover"}, false, 60},
        {{"--cover", "--on-battery", "hold"}, true, 60},
        {{}, false, 60},
        {{"--fullscreen", "--on-battery", "hold"}, true, 60},
    };
    for (const auto& each : cases) {
        std::string what;
        for (const std::string& option : each.options) {
            what += option + " ";
        }
        SCOPED_TRACE(what);
        start_saver(each.options, bus.address);
        if (each.holds) {
            const long held = frames_once_held(saver);
            EXPECT_GE(held, 1);
            EXPECT_LE(held, at_most_a_cycle(each.fps));
        } else {
            EXPECT_TRUE(draws_on(saver, 0, 40)) << frames_drawn(saver) << " frames";
        }
        EXPECT_EQ(stop_saver(), "");
    }
}

// UPower started after the saver, stopped, started again; a client that is not UPower claiming
// to speak for it; the bus itself going away.
TEST_F(WaylandPower, ItFollowsTheServiceAsItComesAndGoesAndTrustsNoOtherClient) {
    start_saver({"--wallpaper"}, bus.address);
    EXPECT_TRUE(draws_on(saver, 0)) << frames_drawn(saver) << " frames";
    upower_mock =
        start_mock(bus, upower, "upower", R"({"OnBattery": false})", test_scratch("upower"));
    // Any client may send a signal on UPower's path.
    const int on_battery = 1;
    ASSERT_GE(sd_bus_emit_signal(bus.connection, upower_path, "org.freedesktop.DBus.Properties",
                                 "PropertiesChanged", "sa{sv}as", upower, 1, "OnBattery", "b",
                                 on_battery, 0),
              0);
    ASSERT_GE(sd_bus_flush(bus.connection), 0);
    EXPECT_TRUE(draws_on(saver, frames_drawn(saver), 20)) << "it took a stranger's word";

    ASSERT_TRUE(set_on_battery(bus, true));
    const long held = frames_once_held(saver);
    EXPECT_GT(held, 0);
    stop_mock(upower_mock);
    EXPECT_TRUE(draws_on(saver, held)) << frames_drawn(saver) << " frames";

    upower_mock =
        start_mock(bus, upower, "upower", R"({"OnBattery": true})", test_scratch("upower"));
    const long held_again = frames_once_held(saver);
    EXPECT_GT(held_again, held);
    stop_private_bus(bus);
    EXPECT_TRUE(draws_on(saver, held_again)) << frames_drawn(saver) << " frames";
    EXPECT_EQ(stop_saver(), "");
}

// No bus where DBUS_SYSTEM_BUS_ADDRESS points, or a bus without the services: it runs, and says
// nothing of them.
TEST_F(WaylandPower, WithoutTheBusOrTheServicesItRunsAndSaysNothing) {
    for (const std::string& address : {"unix:path=" + bus.folder + "/no_bus_here", bus.address}) {
        SCOPED_TRACE(address);
        start_saver({"--wallpaper"}, address);
        EXPECT_TRUE(draws_on(saver, 0, 40)) << frames_drawn(saver) << " frames";
        EXPECT_EQ(stop_saver(), "");
    }
}

}  // namespace

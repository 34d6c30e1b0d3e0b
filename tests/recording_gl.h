// A stand-in for the GL, GLU and the toolkit, linked into the tests in place of the real
// libraries: every call is recorded, in order, with its arguments widened exactly to double.
#pragma once

#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <string>
#include <vector>

struct Call {
    const char* name = "";
    std::array<double, 9> args{};
    int arg_count = 0;
    std::string text;             // a string argument: the window title, the command line
    std::uintptr_t callback = 0;  // a registered function

    Call() = default;
    Call(const char* call_name, std::initializer_list<double> numbers, std::string words = {},
         std::uintptr_t function = 0);

    double arg(int index) const { return args.at(static_cast<std::size_t>(index)); }
};

// Names, argument counts, text and callbacks equal, and every argument equal bit for bit.
bool operator==(const Call& a, const Call& b);
inline bool operator!=(const Call& a, const Call& b) {
    return !(a == b);
}
std::ostream& operator<<(std::ostream& out, const Call& call);

template <typename Function>
std::uintptr_t address_of(Function* function) {
    return reinterpret_cast<std::uintptr_t>(function);
}

namespace recording {

// Forgets every call and list, and sets the window back to 640 x 480.
void reset();

// Forgets the calls made so far, and keeps the lists, the names and the window size.
void clear_calls();

// Every call since the last reset, list commands included, in the order they were made.
const std::vector<Call>& calls();

// The commands compiled into a list between its glNewList and glEndList.
const std::vector<Call>& list(GLuint name);

// The size that glutGet reports for the window.
void set_window_size(int width, int height);

// The calls with this name, in order.
std::vector<Call> calls_named(const char* name);

}  // namespace recording

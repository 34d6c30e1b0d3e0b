/*
 * Defines GL, GLU and toolkit functions that draw nothing: each one appends a Call to a single
 * global Recorder through record(). Between glNewList and glEndList the same call also goes into
 * the list being compiled, so a test can look at the overall order or at one list's content. Only
 * glGenLists, glutCreateWindow and glutGet give an answer back to the caller. The Recorder
 * outlives a single test, so calls, lists and window size carry over until reset() replaces it.
 */
#include "tests/recording_gl.h"

#include <GL/glu.h>
#include <GL/glut.h>

#include <cstring>
#include <iomanip>
#include <map>
#include <ostream>
#include <stdexcept>

// The args array is fixed at nine values, just enough for gluLookAt, the longest call here. The
// size is checked before copying because args is indexed without a bounds check below.
Call::Call(const char* call_name, std::initializer_list<double> numbers, std::string words,
           std::uintptr_t function)
    : name(call_name), text(std::move(words)), callback(function) {
    if (numbers.size() > args.size()) {
        throw std::length_error("too many arguments for one call");
    }
    for (double number : numbers) {
        args[static_cast<std::size_t>(arg_count++)] = number;
    }
}

// Bytes are compared instead of values, so 0.0 and -0.0 differ while two NaNs with the same bits
// are equal. The counts are compared first, which makes one length right for both arrays; slots
// beyond arg_count are ignored.
bool operator==(const Call& a, const Call& b) {
    return std::strcmp(a.name, b.name) == 0 && a.arg_count == b.arg_count && a.text == b.text &&
           a.callback == b.callback &&
           std::memcmp(a.args.data(), b.args.data(),
                       sizeof(double) * static_cast<std::size_t>(a.arg_count)) == 0;
}

// Makes a call readable in a failure message, for example glVertex3d(1, 2.5, 0). Seventeen
// significant digits tell any two different doubles apart, so calls that differ only in the last
// bit do not print alike.
std::ostream& operator<<(std::ostream& out, const Call& call) {
    out << call.name << '(';
    for (int i = 0; i < call.arg_count; ++i) {
        out << (i ? ", " : "") << std::setprecision(17) << call.args[static_cast<std::size_t>(i)];
    }
    if (!call.text.empty()) {
        out << (call.arg_count ? ", " : "") << '"' << call.text << '"';
    }
    // A null callback prints as nothing, just like a call that takes no function. The switch back
    // to decimal keeps later numbers on the stream from coming out in hexadecimal.
    if (call.callback != 0) {
        out << (call.arg_count || !call.text.empty() ? ", " : "") << "function 0x" << std::hex
            << call.callback << std::dec;
    }
    return out << ')';
}

namespace {

struct Recorder {
    std::vector<Call> calls;
    std::map<GLuint, std::vector<Call>> lists;
    GLuint compiling = 0;  // the list between glNewList and glEndList, 0 outside
    // Names start at 1 because 0 is not a valid list name in the GL, which also frees 0 to mean
    // "no list" in compiling.
    GLuint next_list_name = 1;
    int window_width = 640;
    int window_height = 480;
};

Recorder recorder;

void record(Call call) {
    // glEndList is recorded while its list is still open, so it has to be kept out of the list by
    // name. glNewList needs no such test: it is recorded before compiling is set.
    if (recorder.compiling != 0 && std::strcmp(call.name, "glEndList") != 0) {
        recorder.lists[recorder.compiling].push_back(call);
    }
    recorder.calls.push_back(std::move(call));
}

}  // namespace

namespace recording {

// Assigning a fresh Recorder also closes a list left open and starts the list names at 1 again.
// Room is reserved up front so that recording a frame seldom has to reallocate.
void reset() {
    recorder = Recorder{};
    recorder.calls.reserve(16384);
}

void clear_calls() {
    recorder.calls.clear();
}

const std::vector<Call>& calls() {
    return recorder.calls;
}

// Looking up an unknown name creates an empty list instead of failing, so a test that expects
// commands should check that the result is not empty.
const std::vector<Call>& list(GLuint name) {
    return recorder.lists[name];
}

void set_window_size(int width, int height) {
    recorder.window_width = width;
    recorder.window_height = height;
}

// Returns copies, which stay valid after clear_calls() or reset(), unlike the references from
// calls() and list().
std::vector<Call> calls_named(const char* name) {
    std::vector<Call> found;
    for (const Call& call : recorder.calls) {
        if (std::strcmp(call.name, name) == 0) {
            found.push_back(call);
        }
    }
    return found;
}

}  // namespace recording

extern "C" {

// The GL.

void glBegin(GLenum mode) {
    // Integers need the cast because braces do not allow a narrowing conversion from a variable to
    // double; GLfloat arguments widen without one.
    record({"glBegin", {static_cast<double>(mode)}});
}
void glEnd() {
    record({"glEnd", {}});
}
void glVertex3d(GLdouble x, GLdouble y, GLdouble z) {
    record({"glVertex3d", {x, y, z}});
}
void glColor4d(GLdouble r, GLdouble g, GLdouble b, GLdouble a) {
    record({"glColor4d", {r, g, b, a}});
}
void glColor4dv(const GLdouble* v) {
    // The four values are read at once, so the record does not depend on the caller's array
    // afterwards.
    record({"glColor4dv", {v[0], v[1], v[2], v[3]}});
}

// Hands out consecutive names and returns the first: after a reset, a request for 3 returns 1 and
// the next request returns 4.
GLuint glGenLists(GLsizei range) {
    record({"glGenLists", {static_cast<double>(range)}});
    const GLuint name = recorder.next_list_name;
    recorder.next_list_name += static_cast<GLuint>(range);
    return name;
}
void glNewList(GLuint list, GLenum mode) {
    record({"glNewList", {static_cast<double>(list), static_cast<double>(mode)}});
    recorder.compiling = list;
    // Compiling into a name that is already in use replaces its old commands, as in the GL,
    // instead of adding to them.
    recorder.lists[list].clear();
}
void glEndList() {
    record({"glEndList", {}});
    recorder.compiling = 0;
}
void glCallList(GLuint list) {
    // Only the call itself is recorded; the list's commands are not replayed into calls(). A test
    // that wants them reads list().
    record({"glCallList", {static_cast<double>(list)}});
}

void glBlendFunc(GLenum source, GLenum destination) {
    record({"glBlendFunc", {static_cast<double>(source), static_cast<double>(destination)}});
}
void glEnable(GLenum capability) {
    record({"glEnable", {static_cast<double>(capability)}});
}
void glDrawBuffer(GLenum buffer) {
    record({"glDrawBuffer", {static_cast<double>(buffer)}});
}
void glClear(GLbitfield mask) {
    record({"glClear", {static_cast<double>(mask)}});
}
void glFlush() {
    record({"glFlush", {}});
}
void glFinish() {
    record({"glFinish", {}});
}

void glMatrixMode(GLenum mode) {
    record({"glMatrixMode", {static_cast<double>(mode)}});
}
void glLoadIdentity() {
    record({"glLoadIdentity", {}});
}
void glPushMatrix() {
    record({"glPushMatrix", {}});
}
void glPopMatrix() {
    record({"glPopMatrix", {}});
}
void glScalef(GLfloat x, GLfloat y, GLfloat z) {
    record({"glScalef", {x, y, z}});
}
void glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
    record({"glRotatef", {angle, x, y, z}});
}
void glTranslatef(GLfloat x, GLfloat y, GLfloat z) {
    record({"glTranslatef", {x, y, z}});
}
void glFrustum(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble near_plane,
               GLdouble far_plane) {
    record({"glFrustum", {left, right, bottom, top, near_plane, far_plane}});
}

// The GL's utility library.

void gluLookAt(GLdouble eye_x, GLdouble eye_y, GLdouble eye_z, GLdouble centre_x, GLdouble centre_y,
               GLdouble centre_z, GLdouble up_x, GLdouble up_y, GLdouble up_z) {
    record({"gluLookAt", {eye_x, eye_y, eye_z, centre_x, centre_y, centre_z, up_x, up_y, up_z}});
}

// The toolkit.

void glutInit(int* argc, char** argv) {
    // The arguments are joined with single spaces, so "tamsel" and "-x" are recorded as the number
    // 2 and the text "tamsel -x". argc and argv are left as they were, whereas the real toolkit
    // removes the options it understands.
    std::string command_line;
    for (int i = 0; i < *argc; ++i) {
        command_line += (i ? " " : "") + std::string(argv[i]);
    }
    record({"glutInit", {static_cast<double>(*argc)}, command_line});
}
void glutInitDisplayMode(unsigned int mode) {
    record({"glutInitDisplayMode", {static_cast<double>(mode)}});
}
void glutInitWindowSize(int width, int height) {
    record({"glutInitWindowSize", {static_cast<double>(width), static_cast<double>(height)}});
}
int glutCreateWindow(const char* title) {
    record({"glutCreateWindow", {}, title});
    return 1;
}
void glutSetWindow(int window) {
    record({"glutSetWindow", {static_cast<double>(window)}});
}
void glutDisplayFunc(void (*callback)()) {
    // The address is stored but the function is never called from here; a test compares it with
    // address_of its own function.
    record({"glutDisplayFunc", {}, {}, address_of(callback)});
}
void glutIdleFunc(void (*callback)()) {
    record({"glutIdleFunc", {}, {}, address_of(callback)});
}
void glutKeyboardFunc(void (*callback)(unsigned char, int, int)) {
    record({"glutKeyboardFunc", {}, {}, address_of(callback)});
}
void glutSolidSphere(double radius, GLint slices, GLint stacks) {
    record({"glutSolidSphere", {radius, static_cast<double>(slices), static_cast<double>(stacks)}});
}
// Queries other than the window's width and height return 0, but they are still recorded.
int glutGet(GLenum query) {
    record({"glutGet", {static_cast<double>(query)}});
    switch (query) {
        case GLUT_WINDOW_WIDTH:
            return recorder.window_width;
        case GLUT_WINDOW_HEIGHT:
            return recorder.window_height;
        default:
            return 0;
    }
}
void glutSwapBuffers() {
    record({"glutSwapBuffers", {}});
}
void glutPostRedisplay() {
    record({"glutPostRedisplay", {}});
}
// Returns at once, so the code after the main loop call runs in a test.
void glutMainLoop() {
    record({"glutMainLoop", {}});
}

}  // extern "C"

#include "web/webgl_drawing.h"

#include <GLES2/gl2.h>
#include <emscripten/em_js.h>
#include <emscripten/html5.h>

#include <cstddef>
#include <initializer_list>
#include <map>
#include <string>

#include "web/fixed_function.h"

namespace {

// The position transform in the order of Mesa's fixed-function vertex program: column by column,
// a multiply and three multiply-adds. The target's rows are top first, as the native window's:
// the GL's clip origin is the upper left where the browser lets the page set it, and elsewhere
// the shader turns clip y over, which the rasteriser cannot tell from an upright picture, so that
// it gives a pixel centred on a horizontal edge to the triangle on the other side.
constexpr char scene_vertex_shader_head[] = "const float turn_y = ";
constexpr char scene_vertex_shader[] = R"(;
attribute vec4 position;
attribute vec4 colour;
uniform vec4 mvp[4];
varying vec4 v_colour;
void main() {
    vec4 t = mvp[0] * position.x;
    t = mvp[1] * position.y + t;
    t = mvp[2] * position.z + t;
    t = mvp[3] * position.w + t;
    gl_Position = vec4(t.x, turn_y * t.y, t.z, t.w);
    v_colour = colour;
}
)";

constexpr char scene_fragment_shader[] = R"(
precision highp float;
varying vec4 v_colour;
void main() {
    gl_FragColor = v_colour;
}
)";

// For a draw in the GL's current colour, which is not interpolated.
constexpr char constant_colour_fragment_shader[] = R"(
precision highp float;
uniform vec4 colour;
void main() {
    gl_FragColor = colour;
}
)";

// One triangle over the canvas; each pixel takes the target's pixel of the mirrored row.
constexpr char copy_vertex_shader[] = R"(
attribute vec2 corner;
void main() {
    gl_Position = vec4(corner, 0.0, 1.0);
}
)";

constexpr char copy_fragment_shader[] = R"(
precision highp float;
uniform sampler2D frame;
uniform vec2 size;
void main() {
    gl_FragColor = texture2D(frame, vec2(gl_FragCoord.x, size.y - gl_FragCoord.y) / size);
}
)";

struct ListBuffer {
    GLuint buffer = 0;
    std::uint32_t revision = 0;
};

struct SceneProgram {
    GLuint program = 0;
    GLint mvp_location = -1;
    GLint colour_location = -1;
};

struct Drawing {
    SceneProgram per_vertex;
    SceneProgram constant;
    GLuint copy_program = 0;
    GLint size_location = -1;
    GLuint copy_corners = 0;
    FrameTransfer transfer = FrameTransfer::Copied;
    bool upper_left_origin = false;  // the browser sets the clip origin as the capture does
    GLuint target = 0;
    GLuint target_texture = 0;
    int target_width = 0;
    int target_height = 0;
    std::map<std::uint32_t, ListBuffer> lists;
};

Drawing drawing;

// The clip origin of the GL's own, through the browser's EXT_clip_control; false without it.
EM_JS(int, choose_clip_origin, (int upper_left), {
    const control = GLctx.getExtension("EXT_clip_control");
    if (!control) {
        return 0;
    }
    control["clipControlEXT"](upper_left ? control["UPPER_LEFT_EXT"] : control["LOWER_LEFT_EXT"],
                              control["NEGATIVE_ONE_TO_ONE_EXT"]);
    return 1;
});

GLuint compile(GLenum kind, const char* source) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

GLuint link(const std::string& vertex_source, const char* fragment_source,
            std::initializer_list<const char*> attributes) {
    const GLuint program = glCreateProgram();
    glAttachShader(program, compile(GL_VERTEX_SHADER, vertex_source.c_str()));
    glAttachShader(program, compile(GL_FRAGMENT_SHADER, fragment_source));
    GLuint location = 0;
    for (const char* attribute : attributes) {
        glBindAttribLocation(program, location++, attribute);
    }
    glLinkProgram(program);
    return program;
}

void draw_list(std::uint32_t name, const fixed_function::DisplayList& list,
               const fixed_function::Matrix& model_view_projection) {
    ListBuffer& buffer = drawing.lists[name];
    const bool fresh = buffer.buffer == 0;
    if (fresh) {
        glGenBuffers(1, &buffer.buffer);
    }
    glBindBuffer(GL_ARRAY_BUFFER, buffer.buffer);
    if (fresh || buffer.revision != list.revision) {
        glBufferData(GL_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(list.vertices.size() * sizeof(fixed_function::Vertex)),
                     list.vertices.data(), GL_STATIC_DRAW);
        buffer.revision = list.revision;
    }
    constexpr auto stride = static_cast<GLsizei>(sizeof(fixed_function::Vertex));
    glVertexAttribPointer(
        0, 3, GL_FLOAT, GL_FALSE, stride,
        reinterpret_cast<const void*>(offsetof(fixed_function::Vertex, position)));
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(fixed_function::Vertex, colour)));
    for (const fixed_function::Draw& draw : list.draws) {
        const SceneProgram& scene = draw.colour_per_vertex ? drawing.per_vertex : drawing.constant;
        glUseProgram(scene.program);
        glUniform4fv(scene.mvp_location, 4, model_view_projection.data());
        if (!draw.colour_per_vertex) {
            glUniform4fv(scene.colour_location, 1, list.vertices[draw.first].colour);
        }
        glDrawArrays(draw.primitive == fixed_function::Primitive::TriangleStrip ? GL_TRIANGLE_STRIP
                                                                                : GL_TRIANGLES,
                     static_cast<GLint>(draw.first), static_cast<GLsizei>(draw.count));
    }
}

// Everything that the GL holds for the page: made at the start, and again when the browser gives
// back a context that it took away, since then every object of the old one is gone.
void build_gl_objects() {
    glDisable(GL_DITHER);
    // Drawn into a target of its own, a frame takes the capture's upper-left clip origin where the
    // browser has it, so that the rasteriser's rule for pixels on horizontal edges is the
    // capture's. Without it (Firefox), no way of drawing gives every pixel as the capture does:
    // see the README's browser section.
    drawing.upper_left_origin =
        drawing.transfer == FrameTransfer::Copied && choose_clip_origin(0) != 0;
    const std::string vertex_source = std::string(scene_vertex_shader_head) +
                                      (drawing.upper_left_origin ? "1.0" : "-1.0") +
                                      scene_vertex_shader;
    for (SceneProgram* scene : {&drawing.per_vertex, &drawing.constant}) {
        scene->program = link(
            vertex_source,
            scene == &drawing.per_vertex ? scene_fragment_shader : constant_colour_fragment_shader,
            {"position", "colour"});
        scene->mvp_location = glGetUniformLocation(scene->program, "mvp");
        scene->colour_location = glGetUniformLocation(scene->program, "colour");
    }
    drawing.copy_program = link(copy_vertex_shader, copy_fragment_shader, {"corner"});
    drawing.size_location = glGetUniformLocation(drawing.copy_program, "size");
    glUseProgram(drawing.copy_program);
    glUniform1i(glGetUniformLocation(drawing.copy_program, "frame"), 0);
    static const float corners[] = {-1, -1, 3, -1, -1, 3};
    glGenBuffers(1, &drawing.copy_corners);
    glBindBuffer(GL_ARRAY_BUFFER, drawing.copy_corners);
    glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);

    glGenFramebuffers(1, &drawing.target);
    glGenTextures(1, &drawing.target_texture);
    glBindTexture(GL_TEXTURE_2D, drawing.target_texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    drawing.target_width = 0;
    drawing.target_height = 0;
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    // Each list's vertices go to a new buffer when it is next drawn.
    drawing.lists.clear();
}

// What to do about it, in one line.
constexpr char no_webgl_message[] =
    "this browser cannot draw with WebGL: turn on hardware acceleration (graphics acceleration) in "
    "its settings; Chromium on a machine without a GPU needs --enable-unsafe-swiftshader";

}  // namespace

bool open_webgl(FrameTransfer transfer, bool keep_drawing_buffer, std::string& error) {
    drawing.transfer = transfer;
    EmscriptenWebGLContextAttributes attributes;
    emscripten_webgl_init_context_attributes(&attributes);
    attributes.alpha = EM_FALSE;
    attributes.depth = EM_FALSE;
    attributes.stencil = EM_FALSE;
    attributes.antialias = EM_FALSE;
    attributes.preserveDrawingBuffer = keep_drawing_buffer ? EM_TRUE : EM_FALSE;
    attributes.majorVersion = 1;
    attributes.minorVersion = 0;
    const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context =
        emscripten_webgl_create_context("#tamsel", &attributes);
    if (context <= 0 ||
        emscripten_webgl_make_context_current(context) != EMSCRIPTEN_RESULT_SUCCESS) {
        error = no_webgl_message;
        return false;
    }
    build_gl_objects();
    fixed_function::set_list_drawer(draw_list);
    return true;
}

void rebuild_webgl() {
    build_gl_objects();
}

void begin_webgl_frame(int width, int height) {
    if (drawing.transfer == FrameTransfer::TurnedOverOnScreen) {
        glViewport(0, 0, width, height);
        return;
    }
    if (width != drawing.target_width || height != drawing.target_height) {
        glBindTexture(GL_TEXTURE_2D, drawing.target_texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        glBindFramebuffer(GL_FRAMEBUFFER, drawing.target);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                               drawing.target_texture, 0);
        drawing.target_width = width;
        drawing.target_height = height;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, drawing.target);
    glViewport(0, 0, width, height);
    glEnableVertexAttribArray(1);
    if (drawing.upper_left_origin) {
        choose_clip_origin(1);
    }
}

void finish_webgl_frame(int width, int height) {
    if (drawing.transfer == FrameTransfer::TurnedOverOnScreen) {
        return;
    }
    if (drawing.upper_left_origin) {
        choose_clip_origin(0);  // the copy onto the canvas keeps the GL's own origin
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, width, height);
    glDisable(GL_BLEND);
    glUseProgram(drawing.copy_program);
    glUniform2f(drawing.size_location, static_cast<float>(width), static_cast<float>(height));
    glBindTexture(GL_TEXTURE_2D, drawing.target_texture);
    glBindBuffer(GL_ARRAY_BUFFER, drawing.copy_corners);
    glDisableVertexAttribArray(1);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glEnable(GL_BLEND);
}

// A read-back of one pixel: the browser's finish returns once its GPU process has the commands, not
// once they are drawn. Measured in Chromium through SwiftShader, the bench's 3 seconds made 8424
// finishes of at most 1.7 ms each, and the page then waited 2.8 s for them to be drawn before it
// took any input.
void wait_for_webgl() {
    unsigned char pixel[4];
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
}

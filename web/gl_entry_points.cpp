// The fixed-function GL, GLU and toolkit calls that the scene makes, under their own names, for
// the browser build: each goes to the recording layer. The rest of what the scene calls
// (glBlendFunc, glEnable, glClear, glFlush, glFinish) is WebGL's own.
#include <GL/gl.h>
#include <GL/glu.h>
#include <GL/glut.h>

#include "web/fixed_function.h"

extern "C" {

void glBegin(GLenum mode) {
    fixed_function::begin(mode);
}
void glEnd() {
    fixed_function::end();
}
void glVertex3d(GLdouble x, GLdouble y, GLdouble z) {
    fixed_function::vertex(x, y, z);
}
void glColor4d(GLdouble red, GLdouble green, GLdouble blue, GLdouble alpha) {
    fixed_function::colour(red, green, blue, alpha);
}
void glColor4dv(const GLdouble* v) {
    fixed_function::colour(v[0], v[1], v[2], v[3]);
}
GLuint glGenLists(GLsizei range) {
    return fixed_function::gen_lists(range);
}
void glNewList(GLuint list, GLenum /*mode*/) {
    fixed_function::new_list(list);
}
void glEndList() {
    fixed_function::end_list();
}
void glCallList(GLuint list) {
    fixed_function::call_list(list);
}
// WebGL draws into its one colour buffer, the back buffer that the page presents.
void glDrawBuffer(GLenum /*buffer*/) {}

void glMatrixMode(GLenum mode) {
    fixed_function::matrix_mode(mode);
}
void glLoadIdentity() {
    fixed_function::load_identity();
}
void glPushMatrix() {
    fixed_function::push_matrix();
}
void glPopMatrix() {
    fixed_function::pop_matrix();
}
void glScalef(GLfloat x, GLfloat y, GLfloat z) {
    fixed_function::scale(x, y, z);
}
void glRotatef(GLfloat degrees, GLfloat x, GLfloat y, GLfloat z) {
    fixed_function::rotate(degrees, x, y, z);
}
void glTranslatef(GLfloat x, GLfloat y, GLfloat z) {
    fixed_function::translate(x, y, z);
}
void glFrustum(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble near_plane,
               GLdouble far_plane) {
    fixed_function::frustum(left, right, bottom, top, near_plane, far_plane);
}

void gluLookAt(GLdouble eye_x, GLdouble eye_y, GLdouble eye_z, GLdouble centre_x, GLdouble centre_y,
               GLdouble centre_z, GLdouble up_x, GLdouble up_y, GLdouble up_z) {
    fixed_function::look_at(eye_x, eye_y, eye_z, centre_x, centre_y, centre_z, up_x, up_y, up_z);
}

void glutSolidSphere(GLdouble radius, GLint slices, GLint stacks) {
    fixed_function::solid_sphere(radius, slices, stacks);
}

}  // extern "C"

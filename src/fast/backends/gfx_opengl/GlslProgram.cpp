// GLEW first: it refuses to follow the system's gl.h.
#include <GL/glew.h>

#include "fast/backends/gfx_opengl/GlslProgram.h"

#include <cstdio>
#include <cstdlib>

namespace Fast {

namespace {

// The driver's logs are cut at this many bytes.
constexpr GLsizei kInfoLogSize = 1024;

GLuint CompileGlslShader(GLenum kind, const std::string& text, const char* failure) {
    const GLuint shader = glCreateShader(kind);
    const GLchar* source = text.c_str();
    const auto length = static_cast<GLint>(text.size());
    glShaderSource(shader, 1, &source, &length);
    glCompileShader(shader);
    GLint success = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &success);
    if (success != GL_TRUE) {
        GLchar log[kInfoLogSize] = {};
        GLsizei written = 0;
        glGetShaderInfoLog(shader, kInfoLogSize, &written, log);
        std::fputs(failure, stderr);
        std::fwrite(log, 1, static_cast<size_t>(written), stderr);
        std::fputc('\n', stderr);
        std::abort();
    }
    return shader;
}

} // namespace

uint32_t BuildGlslProgram(const std::string& vertexText, const std::string& fragmentText) {
    const GLuint vertexShader = CompileGlslShader(GL_VERTEX_SHADER, vertexText, "");
    const GLuint fragmentShader =
        CompileGlslShader(GL_FRAGMENT_SHADER, fragmentText, "Fragment shader compilation failed\n");
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertexShader);
    glAttachShader(program, fragmentShader);
    glLinkProgram(program);
    GLint success = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &success);
    if (success != GL_TRUE) {
        GLchar log[kInfoLogSize] = {};
        GLsizei written = 0;
        glGetProgramInfoLog(program, kInfoLogSize, &written, log);
        std::fputs("Program link failed\n", stderr);
        std::fwrite(log, 1, static_cast<size_t>(written), stderr);
        std::fputc('\n', stderr);
        std::abort();
    }
    return program;
}

} // namespace Fast

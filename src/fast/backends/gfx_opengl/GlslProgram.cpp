// GLEW first: it refuses to follow the system's gl.h.
#include <GL/glew.h>

#include "fast/backends/gfx_opengl/GlslProgram.h"

namespace Fast {

namespace {

// The driver's logs are cut at this many bytes.
constexpr GLsizei kInfoLogSize = 1024;

// The first non-empty line of a driver log, or a stand-in when it is empty.
std::string FirstLogLine(const GLchar* log, GLsizei written) {
    const std::string text(log, static_cast<size_t>(written > 0 ? written : 0));
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\0')) {
            line.pop_back();
        }
        if (!line.empty()) {
            return line;
        }
        start = end + 1;
    }
    return "(the driver gave no log)";
}

// The compiled shader, or 0 with `error` set.
GLuint CompileGlslShader(GLenum kind, const std::string& text, const char* stage, std::string& error) {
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
        error = std::string(stage) + " shader does not compile: " + FirstLogLine(log, written);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

} // namespace

uint32_t BuildGlslProgram(const std::string& vertexText, const std::string& fragmentText, std::string& error) {
    const GLuint vertexShader = CompileGlslShader(GL_VERTEX_SHADER, vertexText, "vertex", error);
    if (vertexShader == 0) {
        return 0;
    }
    const GLuint fragmentShader = CompileGlslShader(GL_FRAGMENT_SHADER, fragmentText, "fragment", error);
    if (fragmentShader == 0) {
        glDeleteShader(vertexShader);
        return 0;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertexShader);
    glAttachShader(program, fragmentShader);
    glLinkProgram(program);
    // The program keeps what it needs; the shaders go once it is linked.
    glDeleteShader(vertexShader);
    glDeleteShader(fragmentShader);
    GLint success = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &success);
    if (success != GL_TRUE) {
        GLchar log[kInfoLogSize] = {};
        GLsizei written = 0;
        glGetProgramInfoLog(program, kInfoLogSize, &written, log);
        error = "program does not link: " + FirstLogLine(log, written);
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

} // namespace Fast

// quenzel-shader-trial: builds one pushed shader's program on a context of its
// own, so that a driver that stops at the text stops this program and not the
// game's. The runtime starts it beside its library (ShaderTrial.h) and reads
// only how it ends.
//
// Input, on standard input: "VERTEX_BYTES FRAGMENT_BYTES\n", then the vertex
// text and the fragment text. It compiles and links them as the renderer does
// and draws one triangle with the program, for a driver may finish building
// it at its first draw.
//
// Exit status (ShaderTrial.h names them): 0 built and drawn; 10 the driver
// refused the text (its line on standard error); 11 the input is malformed;
// 12 no OpenGL context. A driver that traps ends it by that signal.

// GLEW first: it refuses to follow the system's gl.h.
#include <GL/glew.h>

#include <SDL2/SDL.h>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "fast/backends/gfx_opengl/GlslProgram.h"
#include "fast/backends/gfx_opengl/ShaderTrial.h"

namespace {

// The program's text, which the runtime bounds (64 KiB a stage, as
// preprocessed); more than this is no input of the runtime's.
constexpr size_t kMaxStageBytes = size_t{16} << 20;

bool ReadInput(std::string& vertex, std::string& fragment) {
    const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    const size_t newline = input.find('\n');
    size_t vertexBytes = 0;
    size_t fragmentBytes = 0;
    if (newline == std::string::npos ||
        std::sscanf(input.substr(0, newline).c_str(), "%zu %zu", &vertexBytes, &fragmentBytes) != 2 ||
        vertexBytes > kMaxStageBytes || fragmentBytes > kMaxStageBytes ||
        input.size() - newline - 1 != vertexBytes + fragmentBytes) {
        return false;
    }
    vertex = input.substr(newline + 1, vertexBytes);
    fragment = input.substr(newline + 1 + vertexBytes);
    return true;
}

} // namespace

int main() {
    std::string vertex;
    std::string fragment;
    if (!ReadInput(vertex, fragment)) {
        std::fprintf(stderr, "quenzel-shader-trial: the input is not two texts with their sizes\n");
        return Fast::ShaderTrial::kMalformed;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "quenzel-shader-trial: no video: %s\n", SDL_GetError());
        return Fast::ShaderTrial::kNoContext;
    }
    // The attributes the renderer's window asks for: the default
    // compatibility context.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* window = SDL_CreateWindow("quenzel-shader-trial", 0, 0, 8, 8, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext context = window != nullptr ? SDL_GL_CreateContext(window) : nullptr;
    glewExperimental = GL_TRUE;
    if (context == nullptr || glewInit() != GLEW_OK) {
        std::fprintf(stderr, "quenzel-shader-trial: no OpenGL context: %s\n", SDL_GetError());
        return Fast::ShaderTrial::kNoContext;
    }
    std::string error;
    const GLuint program = Fast::BuildGlslProgram(vertex, fragment, error);
    if (program == 0) {
        std::fprintf(stderr, "quenzel-shader-trial: %s\n", error.c_str());
        return Fast::ShaderTrial::kRefused;
    }
    glUseProgram(program);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glFinish();
    glDeleteProgram(program);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return Fast::ShaderTrial::kBuilt;
}

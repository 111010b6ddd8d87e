// The reference of bench_Startup's standalone rows: a plain SDL program that
// opens an OpenGL window and context and nothing else, linked with SDL alone.
// Writes its line once the window and context exist, swaps one empty frame
// and ends; with QNZ_BENCH_BARE_HOLD set it waits at that moment instead, for
// bench/startup_memory.py to read.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <SDL2/SDL.h>

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    int code = 1;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        return code;
    }
    SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 640, 480,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    SDL_GLContext context = window != NULL ? SDL_GL_CreateContext(window) : NULL;
    if (context != NULL) {
        printf("window and GL context made\n");
        fflush(stdout);
        if (getenv("QNZ_BENCH_BARE_HOLD") != NULL) {
            pause();
        }
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
        }
        SDL_GL_SwapWindow(window);
        SDL_GL_DeleteContext(context);
        code = 0;
    }
    if (window != NULL) {
        SDL_DestroyWindow(window);
    }
    SDL_Quit();
    return code;
}
